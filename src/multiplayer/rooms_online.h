#pragma once
#include <deque>
#include <string>

#include "net/i_rooms_online.h"
#include "platform/event.h"
#include "platform/scene.h"

// Asks the game server once for every room and keeps the player count of each room. The
// counts are class-wide and kept for the whole run, whichever component asked for them.
class RoomsOnline : public engine::Component, public IRoomsOnline {
public:
    struct RoomData {
        std::string RoomName;
        // The number of players in decimal, or "-" when the room is empty.
        std::string PlayersData;

        void SetNewRoomPlayers(const std::string& playersData);
    };

    static engine::WorldLocal<engine::Ref<RoomsOnline>> Instance;
    // Raised after every room list answer has been applied.
    static engine::WorldLocal<engine::Event<>> OnDataUpdated;
    // One entry per room name ever received; entries are never removed, and never move.
    static engine::WorldLocal<std::deque<RoomData>> roomDatas;

    void Awake() override;
    void Start() override;

    void RequestOnline();
    void RoomsOnlineRecieved(const std::string& payload) override;

    // The entry of the room, created and appended when missing.
    static RoomData& GetRoomData(const std::string& roomName);
    // The entry's PlayersData, or "-" without an entry.
    static std::string GetRoomPlayersData(const std::string& roomName);
};

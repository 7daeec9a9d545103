#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/room_store.h"

namespace gameserver {

// The rooms of one server process, in its memory: the default store. The two room lists are
// kept ready and rebuilt only after membership changed, so a list request copies a text.
class MemoryRoomStore final : public RoomStore {
public:
    explicit MemoryRoomStore(std::chrono::milliseconds playerTimeout);

    RoomOutcome Join(int userId, std::string_view nickname, int roomId, TimePoint now) override;
    RoomOutcome Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                       std::span<const RoomChange> changes, TimePoint now, std::string& answer) override;
    RoomOutcome ReportShared(int userId, std::string_view nickname, int roomId, std::string_view entry,
                             std::span<const RoomChange> changes, TimePoint now, std::string& answer,
                             std::shared_ptr<const std::string>& shared) override;
    int Leave(int userId) override;
    bool AppendRoomData(int roomId, TimePoint now, std::string& answer) override;
    bool AppendRoomsOnline(TimePoint now, std::string& answer) override;
    bool AppendRooms(TimePoint now, std::string& answer) override;
    void DropSilentPlayers(TimePoint now) override;

private:
    struct Player {
        int userId = 0;
        std::string nickname;
        // Written once per report, copied into the answer of every report in his room.
        std::string entry;
        bool reported = false;  // listed in room data only after his first report
        std::size_t readyAt = 0;  // where his entry starts in the room's ready text
        TimePoint lastHeard;
    };

    struct Room {
        std::vector<Player> players;  // in join order
        std::vector<RoomChange> state;  // in first-seen order
        // Its room data, built when asked for after a change and shared by the answers that
        // send it. One still being written is left to them and a new one is built.
        std::shared_ptr<std::string> ready;
        bool readyStale = true;
    };

    using RoomIterator = std::map<int, Room>::iterator;

    // Drops the room's silent players; false when the room emptied and is gone.
    bool DropSilent(RoomIterator room, TimePoint now);
    bool CanEnter(int userId, int roomId) const;
    // Puts the player into the room (out of any other), or finds him there.
    Player& Place(int userId, std::string_view nickname, int roomId, TimePoint now);
    // The room he left, or 0.
    int RemoveFromRoom(int userId);
    // Also notes where each entry starts.
    static void AppendRoomData(std::string& answer, Room& room);
    static const std::shared_ptr<std::string>& Ready(Room& room);
    // Drops the silent players of every room, unless nobody can be silent yet.
    void DropSilentEverywhere(TimePoint now);
    void RebuildListsWhenStale();

    std::chrono::milliseconds playerTimeout;
    std::map<int, Room> rooms;  // only rooms with players; a room's state goes with its last player
    std::unordered_map<int, int> roomOfPlayer;
    // No player was last heard before this, so nobody is silent until it is a timeout old.
    TimePoint earliestHeard = TimePoint::max();
    bool listsStale = false;
    std::string roomsOnlineReady;  // the RoomsOnline payload
    std::string roomsReady;        // the GetRooms payload
};

}  // namespace gameserver

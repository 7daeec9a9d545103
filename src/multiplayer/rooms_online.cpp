/*
 * Requests the room list at start, parses the answer and keeps one player count per room name. The
 * request goes out through ServerManager; the answer arrives in RoomsOnlineRecieved, which updates
 * roomDatas first and raises OnDataUpdated last, so listeners read the new counts. Looking up an
 * unknown room through GetRoomPlayersData adds no entry.
 */
#include "multiplayer/rooms_online.h"

#include <algorithm>
#include <vector>

#include "net/server_manager.h"
#include "platform/log.h"
#include "platform/text.h"

engine::WorldLocal<engine::Ref<RoomsOnline>> RoomsOnline::Instance;
engine::WorldLocal<engine::Event<>> RoomsOnline::OnDataUpdated;
engine::WorldLocal<std::deque<RoomsOnline::RoomData>> RoomsOnline::roomDatas;

void RoomsOnline::RoomData::SetNewRoomPlayers(const std::string& playersData) {
    if (playersData.empty()) {
        PlayersData = "-";
        return;
    }
    // the parts Split at "|" would give, without making them
    PlayersData = std::to_string(std::count(playersData.begin(), playersData.end(), '|') + 1);
}

void RoomsOnline::Awake() {
    engine::ClaimInstance(Instance, this, engine::InstanceRule::NewestTakes);
    // the server client hands room list answers to whichever room list holds this
    engine::ClaimInstance(IRoomsOnline::Instance, this, engine::InstanceRule::NewestTakes);
}

void RoomsOnline::Start() { RequestOnline(); }

void RoomsOnline::RequestOnline() {
    if (ServerManager* server = ServerManager::Instance.get().get()) server->GetRoomsOnline();
}

void RoomsOnline::RoomsOnlineRecieved(const std::string& payload) {
    engine::Log::Debug("RoomsOnlineRecieved:" + payload);
    for (const std::string& entry : text::Split(payload, '&')) {
        const std::vector<std::string> parts = text::Split(entry, '/');
        // An entry without "/" has no player part; skipping it leaves any count stored for that
        // room as it was.
        if (parts.size() < 2) continue;
        // The name ends at the first ".": "5.x/a|b" updates room "5" to 2 players. Without a dot,
        // find gives npos and substr keeps the whole part.
        const std::string roomName = parts[0].substr(0, parts[0].find('.'));
        GetRoomData(roomName).SetNewRoomPlayers(parts[1]);
    }
    OnDataUpdated->Raise();
}

RoomsOnline::RoomData& RoomsOnline::GetRoomData(const std::string& roomName) {
    std::deque<RoomData>& rooms = roomDatas.get();
    for (RoomData& room : rooms) {
        if (room.RoomName == roomName) return room;
    }
    RoomData& created = rooms.emplace_back();
    created.RoomName = roomName;
    return created;
}

std::string RoomsOnline::GetRoomPlayersData(const std::string& roomName) {
    for (const RoomData& room : roomDatas.get()) {
        if (room.RoomName == roomName) return room.PlayersData;
    }
    return "-";
}

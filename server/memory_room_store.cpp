/*
 * Keeps rooms, their players and their shared parameters in maps, and answers requests from texts
 * that are rebuilt only after a change. Entering a room follows one path: silent players of that
 * room are dropped, the limits are checked, and then the player is placed. The room map and the
 * player index describe the same membership and have to change together. Stale flags tell which
 * texts are out of date, so code that changes what a text shows must set its flag. No lock is
 * taken, so calls must not overlap.
 */
#include "server/memory_room_store.h"

#include <algorithm>
#include <charconv>

#include <spdlog/spdlog.h>

#include "server/game_server.h"

namespace gameserver {

namespace {

void AppendInt(std::string& out, int value) {
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room.
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

}  // namespace

MemoryRoomStore::MemoryRoomStore(std::chrono::milliseconds playerTimeout) : playerTimeout(playerTimeout) {}

// After false the iterator is dead, because the room itself was erased; callers may touch the room
// only after true.
bool MemoryRoomStore::DropSilent(RoomIterator room, TimePoint now) {
    auto& players = room->second.players;
    std::erase_if(players, [&](const Player& player) {
        // Silence of exactly the timeout still counts as present; the player goes once it is
        // exceeded.
        if (now - player.lastHeard <= playerTimeout) return false;
        spdlog::info("User {} dropped from room {}: silent", player.userId, room->first);
        roomOfPlayer.erase(player.userId);
        listsStale = true;
        room->second.readyStale = true;
        return true;
    });
    if (!players.empty()) return true;
    rooms.erase(room);
    return false;
}

void MemoryRoomStore::DropSilentPlayers(TimePoint now) { DropSilentEverywhere(now); }

void MemoryRoomStore::DropSilentEverywhere(TimePoint now) {
    // With a timeout of 20 s and an earliest report at 10 s, nothing is scanned until the clock
    // passes 30 s. A value of max() also ends here, since `now` is not beyond it.
    if (rooms.empty() || now <= earliestHeard || now - earliestHeard <= playerTimeout) return;
    TimePoint earliest = TimePoint::max();
    for (auto room = rooms.begin(); room != rooms.end();) {
        // Taken before the drop, which may erase the current room; erasing from a map leaves the
        // iterators to other elements valid.
        auto next = std::next(room);
        if (DropSilent(room, now)) {
            for (const Player& player : room->second.players) earliest = std::min(earliest, player.lastHeard);
        }
        room = next;
    }
    // Exact again after a full pass, or max() when nobody is left. Between passes it is only a
    // lower bound, as a new report does not raise it: that can cost a needless pass but cannot
    // miss a silent player.
    earliestHeard = earliest;
}

// Builds both lists in one walk, by ascending room id. Room 3 with Ann and Bob and room 7 with Cy
// give "3/Ann|Bob&7/Cy" and "3/2&7/1".
void MemoryRoomStore::RebuildListsWhenStale() {
    if (!listsStale) return;
    listsStale = false;
    roomsOnlineReady.clear();
    roomsReady.clear();
    for (const auto& [roomId, room] : rooms) {
        // One test serves both texts, because each room adds to both and they are empty together
        // before the first.
        if (!roomsReady.empty()) {
            roomsOnlineReady += '&';
            roomsReady += '&';
        }
        AppendInt(roomsOnlineReady, roomId);
        roomsOnlineReady += '/';
        for (std::size_t i = 0; i < room.players.size(); ++i) {
            if (i > 0) roomsOnlineReady += '|';
            roomsOnlineReady += room.players[i].nickname;
        }
        AppendInt(roomsReady, roomId);
        roomsReady += '/';
        AppendInt(roomsReady, static_cast<int>(room.players.size()));
    }
}

// A player already in the room passes even when it is full, so his reports go on; a room that does
// not exist yet has space for anyone.
bool MemoryRoomStore::CanEnter(int userId, int roomId) const {
    const auto where = roomOfPlayer.find(userId);
    if (where != roomOfPlayer.end() && where->second == roomId) return true;
    const auto room = rooms.find(roomId);
    return room == rooms.end() || room->second.players.size() < kMaxPlayersPerRoom;
}

int MemoryRoomStore::RemoveFromRoom(int userId) {
    const auto where = roomOfPlayer.find(userId);
    if (where == roomOfPlayer.end()) return 0;
    const int roomId = where->second;
    roomOfPlayer.erase(where);
    const auto room = rooms.find(roomId);
    if (room == rooms.end()) return roomId;
    std::erase_if(room->second.players, [userId](const Player& player) { return player.userId == userId; });
    // Flagged before the next step, which may erase the room and with it this reference.
    room->second.readyStale = true;
    if (room->second.players.empty()) rooms.erase(room);
    listsStale = true;
    return roomId;
}

// The reference points into the room's player vector and holds until a player is added to or
// removed from that room. A player found there gets a new time and keeps the nickname he entered
// with.
MemoryRoomStore::Player& MemoryRoomStore::Place(int userId, std::string_view nickname, int roomId, TimePoint now) {
    const auto where = roomOfPlayer.find(userId);
    if (where != roomOfPlayer.end() && where->second == roomId) {
        for (Player& player : rooms[roomId].players) {
            if (player.userId == userId) {
                player.lastHeard = now;
                earliestHeard = std::min(earliestHeard, now);
                return player;
            }
        }
    }
    // Has to come before the room reference is taken: leaving can erase an emptied room. It also
    // keeps a player in one room at a time.
    RemoveFromRoom(userId);
    Room& room = rooms[roomId];
    room.readyStale = true;
    Player& player = room.players.emplace_back();
    player.userId = userId;
    player.nickname = nickname;
    player.lastHeard = now;
    roomOfPlayer[userId] = roomId;
    earliestHeard = std::min(earliestHeard, now);
    listsStale = true;
    return player;
}

RoomOutcome MemoryRoomStore::Join(int userId, std::string_view nickname, int roomId, TimePoint now) {
    // Dropping first frees the seats of silent players before the room is judged full.
    if (const auto room = rooms.find(roomId); room != rooms.end()) DropSilent(room, now);
    if (!CanEnter(userId, roomId)) return RoomOutcome::Full;
    Place(userId, nickname, roomId, now);
    return RoomOutcome::Done;
}

RoomOutcome MemoryRoomStore::Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                                    std::span<const RoomChange> changes, TimePoint now, std::string& answer) {
    std::shared_ptr<const std::string> shared;
    // On a refusal `shared` comes back null, so nothing is added to the answer.
    const RoomOutcome outcome = ReportShared(userId, nickname, roomId, entry, changes, now, answer, shared);
    if (shared) answer += *shared;
    return outcome;
}

// Checks everything before it changes anything: a refused report leaves the sender's membership
// and the parameters as they were, though silent players of the room are already dropped.
RoomOutcome MemoryRoomStore::ReportShared(int userId, std::string_view nickname, int roomId, std::string_view entry,
                                          std::span<const RoomChange> changes, TimePoint now, std::string&,
                                          std::shared_ptr<const std::string>& shared) {
    // Keeps a refusal from handing back an older text, and lets go of the caller's hold on it,
    // which could otherwise prevent the in-place write below.
    shared.reset();
    if (const auto room = rooms.find(roomId); room != rooms.end()) DropSilent(room, now);
    if (!CanEnter(userId, roomId)) return RoomOutcome::Full;
    // Looked up after the drop, which may have erased the room.
    const auto existing = rooms.find(roomId);
    std::size_t paramCount = existing == rooms.end() ? 0 : existing->second.state.size();
    std::vector<std::string_view> newNames;  // views into `changes`
    for (const auto& change : changes) {
        const std::string& name = change.first;
        const bool known = existing != rooms.end() &&
                           std::any_of(existing->second.state.begin(), existing->second.state.end(),
                                       [&](const auto& param) { return param.first == name; });
        // A new name repeated in one report counts once: with "door" stored and changes to door,
        // lamp and lamp, the total is 1 + 1 = 2.
        if (!known && std::find(newNames.begin(), newNames.end(), name) == newNames.end()) newNames.push_back(name);
    }
    paramCount += newNames.size();
    if (paramCount > kMaxRoomParams) return RoomOutcome::TooManyParams;

    Player& player = Place(userId, nickname, roomId, now);
    Room& room = rooms[roomId];
    // An entry of another length shifts those behind it, so their noted offsets no longer fit and
    // the text must be rebuilt.
    if (!player.reported || player.entry.size() != entry.size()) {
        player.entry.assign(entry);
        player.reported = true;
        room.readyStale = true;
    } else if (player.entry != entry) {
        player.entry.assign(entry);
        // Most reports change only the ticks, often to as many bytes: written over the old
        // entry in place, unless an answer being sent still holds the text.
        if (!room.readyStale && room.ready && room.ready.use_count() == 1) {
            // In "hp|5^aaa#bbb" the second entry starts at 9, so "bbc" replaces three bytes there
            // and the other offsets hold.
            room.ready->replace(player.readyAt, entry.size(), entry);
        } else {
            room.readyStale = true;
        }
    }
    // Applied in order, so the last value of a repeated name wins; a value equal to the stored one
    // leaves the text fresh.
    for (const auto& change : changes) {
        auto param = std::find_if(room.state.begin(), room.state.end(),
                                  [&](const auto& known) { return known.first == change.first; });
        if (param == room.state.end()) {
            room.state.emplace_back(change);
            room.readyStale = true;
        } else if (param->second != change.second) {
            param->second = change.second;
            room.readyStale = true;
        }
    }
    shared = Ready(room);
    return RoomOutcome::Done;
}

int MemoryRoomStore::Leave(int userId) { return RemoveFromRoom(userId); }

bool MemoryRoomStore::AppendRoomData(int roomId, TimePoint now, std::string& answer) {
    const auto room = rooms.find(roomId);
    // An unknown room, or one that empties right here, adds nothing and still counts as success.
    if (room != rooms.end() && DropSilent(room, now)) answer += *Ready(room->second);
    return true;
}

const std::shared_ptr<std::string>& MemoryRoomStore::Ready(Room& room) {
    if (room.ready && !room.readyStale) return room.ready;
    // A text that an answer still holds is left alone and a new one begun; otherwise the string is
    // reused with its capacity.
    if (!room.ready || room.ready.use_count() > 1) room.ready = std::make_shared<std::string>();
    room.ready->clear();
    AppendRoomData(*room.ready, room);
    room.readyStale = false;
    return room.ready;
}

bool MemoryRoomStore::AppendRoomsOnline(TimePoint now, std::string& answer) {
    // Must precede the rebuild, because dropping players is what may mark the lists stale.
    DropSilentEverywhere(now);
    RebuildListsWhenStale();
    answer += roomsOnlineReady;
    return true;
}

bool MemoryRoomStore::AppendRooms(TimePoint now, std::string& answer) {
    DropSilentEverywhere(now);
    RebuildListsWhenStale();
    answer += roomsReady;
    return true;
}

void MemoryRoomStore::AppendRoomData(std::string& answer, Room& room) {
    // Reserves slightly too much, counting a separator after each item: "hp|5^aaa#bbb" has 12
    // characters and 14 are reserved.
    std::size_t size = room.state.empty() ? 0 : 1;
    for (const auto& [name, value] : room.state) size += name.size() + value.size() + 2;
    for (const Player& player : room.players) size += player.entry.size() + 1;
    answer.reserve(answer.size() + size);

    for (std::size_t i = 0; i < room.state.size(); ++i) {
        if (i > 0) answer += '&';
        answer += room.state[i].first;
        answer += '|';
        answer += room.state[i].second;
    }
    if (!room.state.empty()) answer += '^';
    // A flag instead of the index, because players without a report are skipped and the first one
    // listed may not be the first in the vector.
    bool firstPlayer = true;
    for (Player& player : room.players) {
        if (!player.reported) continue;
        if (!firstPlayer) answer += '#';
        firstPlayer = false;
        // Counts from the start of `answer`, so it is an offset into the room's text only because
        // Ready clears the string first.
        player.readyAt = answer.size();
        answer += player.entry;
    }
}

}  // namespace gameserver

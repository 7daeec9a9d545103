#pragma once
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace gameserver {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// One room-state change of a report: a name and its new value, both already checked.
using RoomChange = std::pair<std::string, std::string>;

enum class RoomOutcome {
    Done,
    Full,            // the room holds kMaxPlayersPerRoom others
    TooManyParams,   // the changes would take the room past kMaxRoomParams names
    StoreError,      // the backend failed; it has logged why
};

// Where the rooms live: in this process (the default) or in a store several servers share.
// Callers have checked every text they pass (credentials, room id range, the entry's alphabet and
// length, the changes' names and values). Every call first drops the silent players of the rooms
// it reads: a player is silent when nothing was heard from him for longer than the player
// timeout, and a room goes with its last player, state included.
class RoomStore {
public:
    virtual ~RoomStore() = default;

    // Puts the player into the room, out of any other, or finds him there (then only refreshes
    // when he was last heard). A joined player is listed in room data after his first report.
    virtual RoomOutcome Join(int userId, std::string_view nickname, int roomId, TimePoint now) = 0;

    // Joins him like Join when he is elsewhere, stores his entry ("<user id>%<profile>%<ticks>",
    // as room data lists him) and merges the changes into the room's state in the order given
    // (a known name keeps its place, a new one goes last); then appends the room's data to
    // `answer`. Any outcome but Done changes nothing.
    virtual RoomOutcome Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                               std::span<const RoomChange> changes, TimePoint now, std::string& answer) = 0;

    // Report, but a store that keeps the room's data ready hands it back in `shared` instead
    // of appending a copy to `answer`; the others append it as Report does.
    virtual RoomOutcome ReportShared(int userId, std::string_view nickname, int roomId, std::string_view entry,
                                     std::span<const RoomChange> changes, TimePoint now, std::string& answer,
                                     std::shared_ptr<const std::string>& shared) {
        shared.reset();
        return Report(userId, nickname, roomId, entry, changes, now, answer);
    }

    // Takes the player out of his room; the room he left, 0 when he was in none, -1 on a store
    // error.
    virtual int Leave(int userId) = 0;

    // Appends the room's data: "<name>|<value>" joined by "&", then "^" when there is any state,
    // then the entries of the players who have reported, in join order, joined by "#". Nothing
    // for a room without players. False on a store error.
    virtual bool AppendRoomData(int roomId, TimePoint now, std::string& answer) = 0;

    // Every room with players, by increasing id, "<id>/<description>" joined by "&": the
    // nicknames of all its players (reported or not) joined by "|" for RoomsOnline, the number of players for Rooms. False on a
    // store error.
    virtual bool AppendRoomsOnline(TimePoint now, std::string& answer) = 0;
    virtual bool AppendRooms(TimePoint now, std::string& answer) = 0;

    // Drops the silent players of every room (a periodic sweep; stores that expire players on
    // their own may do nothing).
    virtual void DropSilentPlayers(TimePoint now) = 0;
};

}  // namespace gameserver

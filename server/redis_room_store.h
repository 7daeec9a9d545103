#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/room_store.h"

struct redisContext;
struct redisReply;

namespace gameserver {

// Where a redis:// address points: host, port, database number and an optional password.
struct RedisAddress {
    std::string host;
    int port = 6379;
    int database = 0;
    std::string user;  // empty: Redis's default user
    std::string password;
    // The address as it may be logged, the password as "***".
    std::string Shown() const;
};
// "redis://[[user]:password@]host[:port][/N]"; empty when it is not one.
std::optional<RedisAddress> ParseRedisAddress(std::string_view url);
// One or more of those joined by ",", each a Redis of its own; empty when any is not one, or
// when two name the same database.
std::optional<std::vector<RedisAddress>> ParseRedisAddresses(std::string_view urls);

struct RedisRoomStoreOptions {
    std::chrono::milliseconds playerTimeout{20'000};
    // Every key starts with this, so several games can share one Redis database. No "*" and no
    // "->": room data is read with SORT ... GET, which reads those as a pattern.
    std::string keyPrefix = "drivetown:";
    // How long one command may take before the request gets the store-error answer, and how
    // long a lost connection waits between attempts to open it again.
    std::chrono::milliseconds commandTimeout{1000};
    std::chrono::milliseconds reconnectPause{500};
    // Silence is measured on Redis's own clock, since the servers' steady clocks differ. Only a
    // single process driven by a virtual clock (tests) measures it on the `now` it passes.
    bool callerClock = false;
};

// The rooms in Redis, shared by every server process that names the same databases. Each call is
// one round trip: a Lua script, loaded once per connection, does the whole request inside Redis,
// so the answers are those of the in-memory rooms byte for byte. Room data is read in the same
// transaction by plain commands, whose answers Redis writes without going through Lua.
//
// With several databases (shards) each room lives in the one its id picks (id modulo their
// number), so a report is still one round trip; the room lists ask all of them, and a player who
// enters a room is taken out of the other shards' rooms. Every server must be given the same
// list in the same order. One caller at a time.
class RedisRoomStore final : public RoomStore {
public:
    RedisRoomStore(RedisAddress address, RedisRoomStoreOptions options);
    RedisRoomStore(std::vector<RedisAddress> shards, RedisRoomStoreOptions options);
    ~RedisRoomStore() override;
    RedisRoomStore(const RedisRoomStore&) = delete;
    RedisRoomStore& operator=(const RedisRoomStore&) = delete;

    // Whether every shard answers now (each is also reached lazily on its first request).
    bool Connect();

    RoomOutcome Join(int userId, std::string_view nickname, int roomId, TimePoint now) override;
    RoomOutcome Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                       std::span<const RoomChange> changes, TimePoint now, std::string& answer) override;
    int Leave(int userId) override;
    bool AppendRoomData(int roomId, TimePoint now, std::string& answer) override;
    bool AppendRoomsOnline(TimePoint now, std::string& answer) override;
    bool AppendRooms(TimePoint now, std::string& answer) override;
    void DropSilentPlayers(TimePoint now) override;

private:
    struct Shard {
        RedisAddress address;
        std::string shown;
        redisContext* context = nullptr;
        std::string scriptSha;
        Clock::time_point nextAttempt{};
    };
    struct Answer {
        std::string status;
        std::string payload;
        bool entered = false;            // join and report: he was placed in the room anew
        std::vector<std::string> rooms;  // online and rooms: "<id>/<description>" by id
    };

    // Runs one operation of the script on the shard; with a room id, the room's data follows
    // in the same transaction and goes to the payload. Empty on a store error (logged).
    std::optional<Answer> Run(Shard& shard, std::string_view operation, TimePoint now,
                              const std::vector<std::string>& arguments, int dataRoom = -1);
    bool Connect(Shard& shard);
    bool LoadScript(Shard& shard);
    void Disconnect(Shard& shard, const char* why);
    Shard& ShardOf(int roomId);
    // Takes a player who entered a room out of the other shards; false on a store error.
    bool LeaveOtherShards(int userId, const Shard& entered);
    // Both room lists: every shard's, merged by room id.
    bool AppendRoomList(std::string_view operation, TimePoint now, std::string& answer);

    std::vector<Shard> shards;
    RedisRoomStoreOptions options;
};

}  // namespace gameserver

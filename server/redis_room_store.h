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

struct RedisRoomStoreOptions {
    std::chrono::milliseconds playerTimeout{20'000};
    // Every key starts with this, so several games can share one Redis database.
    std::string keyPrefix = "drivetown:";
    // How long one command may take before the request gets the store-error answer, and how
    // long a lost connection waits between attempts to open it again.
    std::chrono::milliseconds commandTimeout{1000};
    std::chrono::milliseconds reconnectPause{500};
    // Silence is measured on Redis's own clock, since the servers' steady clocks differ. Only a
    // single process driven by a virtual clock (tests) measures it on the `now` it passes.
    bool callerClock = false;
};

// The rooms in Redis, shared by every server process that names the same database. Each call is
// one round trip: a Lua script, loaded once per connection, does the whole request inside Redis,
// so the answers are those of the in-memory rooms byte for byte. One caller at a time.
class RedisRoomStore final : public RoomStore {
public:
    RedisRoomStore(RedisAddress address, RedisRoomStoreOptions options);
    ~RedisRoomStore() override;
    RedisRoomStore(const RedisRoomStore&) = delete;
    RedisRoomStore& operator=(const RedisRoomStore&) = delete;

    // Whether Redis answers now (it is also reached lazily on the first request).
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
    struct Answer {
        std::string status;
        std::string payload;
    };

    // Runs one operation of the script; empty on a store error (logged).
    std::optional<Answer> Run(std::string_view operation, TimePoint now, const std::vector<std::string>& arguments);
    redisReply* Call(const std::vector<std::string_view>& words);
    bool LoadScript();
    void Disconnect(const char* why);

    RedisAddress address;
    RedisRoomStoreOptions options;
    std::string shownAddress;
    redisContext* context = nullptr;
    std::string scriptSha;
    Clock::time_point nextAttempt{};
};

}  // namespace gameserver

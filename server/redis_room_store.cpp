#include "server/redis_room_store.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include "server/game_server.h"

namespace gameserver {

namespace {

// The whole of each request, run inside Redis. KEYS[1] is the key prefix; ARGV: operation, time
// in ms ('' for Redis's own clock), player timeout in ms, players and parameters a room may
// hold, then the operation's own. Every answer is {dropped players as user id, room pairs,
// status, payload}.
//
// Keys: <p>rooms (sorted set of room ids with players, scored by id), <p>seq (join counter),
// <p>player:<uid> (his room), <p>room:<id>:players (sorted set of user ids in join order),
// <p>room:<id>:p (hash of n:<uid> nickname, h:<uid> last heard, e:<uid> entry once reported),
// <p>room:<id>:names (list of state names in first-seen order), <p>room:<id>:values (hash).
constexpr std::string_view kScript = R"lua(
local prefix = KEYS[1]
local op = ARGV[1]
local now
if ARGV[2] ~= '' then
  now = tonumber(ARGV[2])
else
  local t = redis.call('TIME')
  now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local timeout = tonumber(ARGV[3])
local maxPlayers = tonumber(ARGV[4])
local maxParams = tonumber(ARGV[5])
local roomsKey = prefix .. 'rooms'
local dropped = {}

local function rk(room, what) return prefix .. 'room:' .. room .. ':' .. what end
local function pk(uid) return prefix .. 'player:' .. uid end

local function removeRoom(room)
  redis.call('DEL', rk(room, 'players'), rk(room, 'p'), rk(room, 'names'), rk(room, 'values'))
  redis.call('ZREM', roomsKey, room)
end

local function removePlayer(room, uid)
  redis.call('ZREM', rk(room, 'players'), uid)
  redis.call('HDEL', rk(room, 'p'), 'n:' .. uid, 'h:' .. uid, 'e:' .. uid)
  if redis.call('GET', pk(uid)) == room then redis.call('DEL', pk(uid)) end
  if redis.call('ZCARD', rk(room, 'players')) == 0 then removeRoom(room) end
end

-- Drops the room's silent players; whether the room still has players.
local function dropSilent(room)
  local players = redis.call('ZRANGE', rk(room, 'players'), 0, -1)
  if #players == 0 then
    removeRoom(room)
    return false
  end
  local fields = {}
  for i, uid in ipairs(players) do fields[i] = 'h:' .. uid end
  local heard = redis.call('HMGET', rk(room, 'p'), unpack(fields))
  local left = #players
  for i, uid in ipairs(players) do
    if now - (tonumber(heard[i]) or 0) > timeout then
      dropped[#dropped + 1] = uid
      dropped[#dropped + 1] = room
      left = left - 1
      removePlayer(room, uid)
    end
  end
  return left > 0
end

local function dropSilentEverywhere()
  for _, room in ipairs(redis.call('ZRANGE', roomsKey, 0, -1)) do dropSilent(room) end
end

local function canEnter(uid, room)
  if redis.call('GET', pk(uid)) == room then return true end
  return redis.call('ZCARD', rk(room, 'players')) < maxPlayers
end

local function place(uid, nick, room)
  local current = redis.call('GET', pk(uid))
  if current == room and redis.call('ZSCORE', rk(room, 'players'), uid) then
    redis.call('HSET', rk(room, 'p'), 'h:' .. uid, now)
    return
  end
  if current then removePlayer(current, uid) end
  redis.call('ZADD', rk(room, 'players'), redis.call('INCR', prefix .. 'seq'), uid)
  redis.call('HSET', rk(room, 'p'), 'n:' .. uid, nick, 'h:' .. uid, now)
  redis.call('SET', pk(uid), room)
  redis.call('ZADD', roomsKey, tonumber(room), room)
end

local function roomData(room)
  local out = {}
  local names = redis.call('LRANGE', rk(room, 'names'), 0, -1)
  if #names > 0 then
    local values = redis.call('HMGET', rk(room, 'values'), unpack(names))
    local state = {}
    for i, name in ipairs(names) do state[i] = name .. '|' .. (values[i] or '') end
    out[1] = table.concat(state, '&') .. '^'
  end
  local players = redis.call('ZRANGE', rk(room, 'players'), 0, -1)
  if #players > 0 then
    local fields = {}
    for i, uid in ipairs(players) do fields[i] = 'e:' .. uid end
    local entries = {}
    for _, entry in ipairs(redis.call('HMGET', rk(room, 'p'), unpack(fields))) do
      if entry then entries[#entries + 1] = entry end
    end
    out[#out + 1] = table.concat(entries, '#')
  end
  return table.concat(out)
end

local status = 'done'
local payload = ''
if op == 'join' then
  local uid, nick, room = ARGV[6], ARGV[7], ARGV[8]
  dropSilent(room)
  if canEnter(uid, room) then place(uid, nick, room) else status = 'full' end
elseif op == 'report' then
  local uid, nick, room, entry = ARGV[6], ARGV[7], ARGV[8], ARGV[9]
  dropSilent(room)
  if not canEnter(uid, room) then
    status = 'full'
  else
    local valuesKey = rk(room, 'values')
    local count = redis.call('LLEN', rk(room, 'names'))
    local fresh = {}
    for i = 10, #ARGV, 2 do
      local name = ARGV[i]
      if not fresh[name] and redis.call('HEXISTS', valuesKey, name) == 0 then
        fresh[name] = true
        count = count + 1
      end
    end
    if count > maxParams then
      status = 'params'
    else
      place(uid, nick, room)
      redis.call('HSET', rk(room, 'p'), 'e:' .. uid, entry)
      for i = 10, #ARGV, 2 do
        if redis.call('HSET', valuesKey, ARGV[i], ARGV[i + 1]) == 1 then
          redis.call('RPUSH', rk(room, 'names'), ARGV[i])
        end
      end
      payload = roomData(room)
    end
  end
elseif op == 'leave' then
  local uid = ARGV[6]
  local room = redis.call('GET', pk(uid))
  if room then
    removePlayer(room, uid)
    payload = room
  end
elseif op == 'data' then
  local room = ARGV[6]
  if dropSilent(room) then payload = roomData(room) end
elseif op == 'online' or op == 'rooms' then
  dropSilentEverywhere()
  local out = {}
  for _, room in ipairs(redis.call('ZRANGE', roomsKey, 0, -1)) do
    local players = redis.call('ZRANGE', rk(room, 'players'), 0, -1)
    if op == 'rooms' then
      out[#out + 1] = room .. '/' .. #players
    else
      local fields = {}
      for i, uid in ipairs(players) do fields[i] = 'n:' .. uid end
      out[#out + 1] = room .. '/' .. table.concat(redis.call('HMGET', rk(room, 'p'), unpack(fields)), '|')
    end
  end
  payload = table.concat(out, '&')
elseif op == 'sweep' then
  dropSilentEverywhere()
else
  return redis.error_reply('unknown operation ' .. op)
end
return {dropped, status, payload}
)lua";

std::string Decimal(long long value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end);
}

bool ParsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

timeval ToTimeval(std::chrono::milliseconds duration) {
    return {static_cast<time_t>(duration.count() / 1000), static_cast<suseconds_t>((duration.count() % 1000) * 1000)};
}

}  // namespace

std::string RedisAddress::Shown() const {
    return "redis://" + std::string(password.empty() ? "" : ":***@") + host + ":" + Decimal(port) + "/" +
           Decimal(database);
}

std::optional<RedisAddress> ParseRedisAddress(std::string_view url) {
    constexpr std::string_view kScheme = "redis://";
    if (!url.starts_with(kScheme)) return std::nullopt;
    url.remove_prefix(kScheme.size());
    RedisAddress address;
    if (const auto at = url.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = url.substr(0, at);
        const auto colon = userInfo.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        address.user = userInfo.substr(0, colon);
        address.password = userInfo.substr(colon + 1);
        url.remove_prefix(at + 1);
    }
    std::string_view hostPort = url;
    if (const auto slash = url.find('/'); slash != std::string_view::npos) {
        hostPort = url.substr(0, slash);
        const std::string_view database = url.substr(slash + 1);
        if (!database.empty()) {
            const auto [end, error] =
                std::from_chars(database.data(), database.data() + database.size(), address.database);
            if (error != std::errc() || end != database.data() + database.size() || address.database < 0) {
                return std::nullopt;
            }
        }
    }
    if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        if (!ParsePort(hostPort.substr(colon + 1), address.port)) return std::nullopt;
        hostPort = hostPort.substr(0, colon);
    }
    if (hostPort.empty()) return std::nullopt;
    address.host = hostPort;
    return address;
}

RedisRoomStore::RedisRoomStore(RedisAddress address, RedisRoomStoreOptions options)
    : address(std::move(address)), options(std::move(options)), shownAddress(this->address.Shown()) {}

RedisRoomStore::~RedisRoomStore() { redisFree(context); }

void RedisRoomStore::Disconnect(const char* why) {
    spdlog::error("Room store {}: {}", shownAddress, why);
    redisFree(context);
    context = nullptr;
    nextAttempt = Clock::now() + options.reconnectPause;
}

redisReply* RedisRoomStore::Call(const std::vector<std::string_view>& words) {
    std::vector<const char*> data;
    std::vector<std::size_t> lengths;
    for (const std::string_view word : words) {
        data.push_back(word.data());
        lengths.push_back(word.size());
    }
    return static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(words.size()), data.data(), lengths.data()));
}

bool RedisRoomStore::LoadScript() {
    redisReply* reply = Call({"SCRIPT", "LOAD", kScript});
    const bool loaded = reply != nullptr && reply->type == REDIS_REPLY_STRING;
    if (loaded) scriptSha.assign(reply->str, reply->len);
    freeReplyObject(reply);
    return loaded;
}

bool RedisRoomStore::Connect() {
    if (context != nullptr) return true;
    // A lost Redis is asked again only now and then; meanwhile requests fail at once.
    if (Clock::now() < nextAttempt) return false;
    const timeval timeout = ToTimeval(options.commandTimeout);
    context = redisConnectWithTimeout(address.host.c_str(), address.port, timeout);
    if (context == nullptr || context->err != 0) {
        const std::string why = context ? std::string("cannot connect: ") + context->errstr : "out of memory";
        Disconnect(why.c_str());
        return false;
    }
    redisSetTimeout(context, timeout);
    redisEnableKeepAlive(context);
    const auto simple = [this](const std::vector<std::string_view>& words) {
        redisReply* reply = Call(words);
        const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
        freeReplyObject(reply);
        return ok;
    };
    if (!address.password.empty()) {
        const bool accepted = address.user.empty() ? simple({"AUTH", address.password})
                                                   : simple({"AUTH", address.user, address.password});
        if (!accepted) {
            Disconnect("refused the password");
            return false;
        }
    }
    const std::string database = Decimal(address.database);
    if (!simple({"SELECT", database})) {
        Disconnect("cannot select the database");
        return false;
    }
    if (!LoadScript()) {
        Disconnect("cannot load the rooms script");
        return false;
    }
    spdlog::info("Room store: {}", shownAddress);
    return true;
}

std::optional<RedisRoomStore::Answer> RedisRoomStore::Run(std::string_view operation, TimePoint now,
                                                          const std::vector<std::string>& arguments) {
    if (!Connect()) return std::nullopt;
    const std::string time =
        options.callerClock
            ? Decimal(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
            : std::string();
    const std::string timeout = Decimal(options.playerTimeout.count());
    const std::string maxPlayers = Decimal(static_cast<long long>(kMaxPlayersPerRoom));
    const std::string maxParams = Decimal(static_cast<long long>(kMaxRoomParams));
    std::vector<std::string_view> words{"EVALSHA",  scriptSha,  "1",       options.keyPrefix, operation,
                                        time,       timeout,    maxPlayers, maxParams};
    for (const std::string& argument : arguments) words.emplace_back(argument);

    redisReply* reply = Call(words);
    if (reply != nullptr && reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str).starts_with("NOSCRIPT")) {
        // Redis restarted or its scripts were flushed: load it again and retry once.
        freeReplyObject(reply);
        reply = nullptr;
        if (LoadScript()) {
            words[1] = scriptSha;
            reply = Call(words);
        }
    }
    if (reply == nullptr) {
        Disconnect(context->err != 0 ? context->errstr : "no answer");
        return std::nullopt;
    }
    std::optional<Answer> answer;
    const auto isText = [](const redisReply* part) { return part->type == REDIS_REPLY_STRING; };
    if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0]->type == REDIS_REPLY_ARRAY &&
        isText(reply->element[1]) && isText(reply->element[2]) &&
        std::all_of(reply->element[0]->element, reply->element[0]->element + reply->element[0]->elements, isText)) {
        const redisReply* dropped = reply->element[0];
        for (std::size_t i = 0; i + 1 < dropped->elements; i += 2) {
            spdlog::info("User {} dropped from room {}: silent", std::string_view(dropped->element[i]->str),
                         std::string_view(dropped->element[i + 1]->str));
        }
        answer = Answer{std::string(reply->element[1]->str, reply->element[1]->len),
                        std::string(reply->element[2]->str, reply->element[2]->len)};
    } else {
        spdlog::error("Room store {}: {}", shownAddress,
                      reply->type == REDIS_REPLY_ERROR ? std::string_view(reply->str) : "unexpected answer");
    }
    freeReplyObject(reply);
    return answer;
}

namespace {

RoomOutcome OutcomeOf(const std::string& status) {
    if (status == "done") return RoomOutcome::Done;
    if (status == "full") return RoomOutcome::Full;
    if (status == "params") return RoomOutcome::TooManyParams;
    return RoomOutcome::StoreError;
}

}  // namespace

RoomOutcome RedisRoomStore::Join(int userId, std::string_view nickname, int roomId, TimePoint now) {
    const auto answer = Run("join", now, {Decimal(userId), std::string(nickname), Decimal(roomId)});
    return answer ? OutcomeOf(answer->status) : RoomOutcome::StoreError;
}

RoomOutcome RedisRoomStore::Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                                   std::span<const RoomChange> changes, TimePoint now, std::string& answer) {
    std::vector<std::string> arguments{Decimal(userId), std::string(nickname), Decimal(roomId), std::string(entry)};
    arguments.reserve(arguments.size() + 2 * changes.size());
    for (const auto& [name, value] : changes) {
        arguments.push_back(name);
        arguments.push_back(value);
    }
    const auto result = Run("report", now, arguments);
    if (!result) return RoomOutcome::StoreError;
    const RoomOutcome outcome = OutcomeOf(result->status);
    if (outcome == RoomOutcome::Done) answer += result->payload;
    return outcome;
}

int RedisRoomStore::Leave(int userId) {
    const auto answer = Run("leave", Clock::now(), {Decimal(userId)});
    if (!answer) return -1;
    return answer->payload.empty() ? 0 : std::atoi(answer->payload.c_str());
}

bool RedisRoomStore::AppendRoomData(int roomId, TimePoint now, std::string& answer) {
    const auto result = Run("data", now, {Decimal(roomId)});
    if (result) answer += result->payload;
    return result.has_value();
}

bool RedisRoomStore::AppendRoomsOnline(TimePoint now, std::string& answer) {
    const auto result = Run("online", now, {});
    if (result) answer += result->payload;
    return result.has_value();
}

bool RedisRoomStore::AppendRooms(TimePoint now, std::string& answer) {
    const auto result = Run("rooms", now, {});
    if (result) answer += result->payload;
    return result.has_value();
}

void RedisRoomStore::DropSilentPlayers(TimePoint now) { Run("sweep", now, {}); }

}  // namespace gameserver

/*
 * Keeps the game's rooms in one or more Redis databases by running a single Lua script there for
 * each request, so that checking, placing and dropping players happen as one atomic step. A public
 * call turns its arguments into text, picks the room's shard by id and hands both to Run, which
 * connects if needed, sends the script by its hash, checks the answer's shape and returns plain
 * strings. Connections open lazily, and a failed one is closed and left alone for a pause. The
 * script sees one database at a time, so moving a player between shards and merging room lists
 * happen here in C++.
 */
#include "server/redis_room_store.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>

#include <hiredis/hiredis.h>
#include <spdlog/spdlog.h>

#include "server/game_server.h"

namespace gameserver {

namespace {

// The whole of each request, run inside Redis. KEYS[1] is the key prefix; ARGV: operation, time
// in ms ('' for Redis's own clock), player timeout in ms, players and parameters a room may
// hold, then the operation's own. Every answer is {dropped players as user id, room pairs,
// status, payload, '1' when join or report placed the player anew}; the room lists' payload is
// an array of "<id>/<description>" by id.
//
// Keys: <p>rooms (sorted set of room ids with players, scored by id), <p>seq (join counter),
// <p>player:<uid> (his room), and for each room <p>room:<id>: followed by: players (sorted set of
// user ids in join order), heard (sorted set of user ids by when last heard, in ms), nicks (hash
// of user id to nickname), e:<uid> (his entry once reported), names (list of state names in
// first-seen order), values (hash), state (the state as room data lists it, "^" included). The
// room data itself is read after the script by GET state and SORT players BY nosort GET e:*.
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
  redis.call('DEL', rk(room, 'players'), rk(room, 'heard'), rk(room, 'nicks'), rk(room, 'names'),
             rk(room, 'values'), rk(room, 'state'))
  redis.call('ZREM', roomsKey, room)
end

local function removePlayer(room, uid)
  redis.call('ZREM', rk(room, 'players'), uid)
  redis.call('ZREM', rk(room, 'heard'), uid)
  redis.call('HDEL', rk(room, 'nicks'), uid)
  redis.call('DEL', rk(room, 'e:' .. uid))
  if redis.call('GET', pk(uid)) == room then redis.call('DEL', pk(uid)) end
  if redis.call('ZCARD', rk(room, 'players')) == 0 then removeRoom(room) end
end

-- Silent: last heard more than the timeout ago. Most calls find nobody, in one lookup.
local function dropSilent(room)
  local cutoff = string.format('(%d', now - timeout)
  for _, uid in ipairs(redis.call('ZRANGE', rk(room, 'heard'), '-inf', cutoff, 'BYSCORE')) do
    dropped[#dropped + 1] = uid
    dropped[#dropped + 1] = room
    removePlayer(room, uid)
  end
end

local function dropSilentEverywhere()
  for _, room in ipairs(redis.call('ZRANGE', roomsKey, 0, -1)) do dropSilent(room) end
end

-- Whether the player, in room `current` (or in none), may be in the room.
local function canEnter(uid, room, current)
  if current == room then return true end
  return redis.call('ZCARD', rk(room, 'players')) < maxPlayers
end

-- Whether he was placed anew.
local function place(uid, nick, room, current)
  if current == room and redis.call('ZSCORE', rk(room, 'players'), uid) then
    redis.call('ZADD', rk(room, 'heard'), now, uid)
    return false
  end
  if current then removePlayer(current, uid) end
  redis.call('ZADD', rk(room, 'players'), redis.call('INCR', prefix .. 'seq'), uid)
  redis.call('ZADD', rk(room, 'heard'), now, uid)
  redis.call('HSET', rk(room, 'nicks'), uid, nick)
  redis.call('SET', pk(uid), room)
  redis.call('ZADD', roomsKey, tonumber(room), room)
  return true
end

local function rebuildState(room)
  local names = redis.call('LRANGE', rk(room, 'names'), 0, -1)
  local values = redis.call('HMGET', rk(room, 'values'), unpack(names))
  local state = {}
  for i, name in ipairs(names) do state[i] = name .. '|' .. (values[i] or '') end
  redis.call('SET', rk(room, 'state'), table.concat(state, '&') .. '^')
end

local status = 'done'
local payload = ''
local entered = false
if op == 'join' then
  local uid, nick, room = ARGV[6], ARGV[7], ARGV[8]
  dropSilent(room)
  local current = redis.call('GET', pk(uid))
  if canEnter(uid, room, current) then entered = place(uid, nick, room, current) else status = 'full' end
elseif op == 'report' then
  local uid, nick, room, entry = ARGV[6], ARGV[7], ARGV[8], ARGV[9]
  dropSilent(room)
  local current = redis.call('GET', pk(uid))
  if not canEnter(uid, room, current) then
    status = 'full'
  else
    local valuesKey = rk(room, 'values')
    local count = 0
    if #ARGV >= 10 then
      count = redis.call('LLEN', rk(room, 'names'))
      local fresh = {}
      for i = 10, #ARGV, 2 do
        local name = ARGV[i]
        if not fresh[name] and redis.call('HEXISTS', valuesKey, name) == 0 then
          fresh[name] = true
          count = count + 1
        end
      end
    end
    if count > maxParams then
      status = 'params'
    else
      entered = place(uid, nick, room, current)
      redis.call('SET', rk(room, 'e:' .. uid), entry)
      if #ARGV >= 10 then
        for i = 10, #ARGV, 2 do
          if redis.call('HSET', valuesKey, ARGV[i], ARGV[i + 1]) == 1 then
            redis.call('RPUSH', rk(room, 'names'), ARGV[i])
          end
        end
        rebuildState(room)
      end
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
  dropSilent(ARGV[6])
elseif op == 'online' or op == 'rooms' then
  dropSilentEverywhere()
  payload = {}
  for _, room in ipairs(redis.call('ZRANGE', roomsKey, 0, -1)) do
    if op == 'rooms' then
      payload[#payload + 1] = room .. '/' .. redis.call('ZCARD', rk(room, 'players'))
    else
      local players = redis.call('ZRANGE', rk(room, 'players'), 0, -1)
      local nicks = {}
      if #players > 0 then nicks = redis.call('HMGET', rk(room, 'nicks'), unpack(players)) end
      for i = 1, #players do nicks[i] = nicks[i] or '' end
      payload[#payload + 1] = room .. '/' .. table.concat(nicks, '|')
    end
  end
elseif op == 'sweep' then
  dropSilentEverywhere()
else
  return redis.error_reply('unknown operation ' .. op)
end
return {dropped, status, payload, entered and '1' or '0'}
)lua";

// The longest long long is 20 characters with its sign, so 24 bytes are enough and the conversion
// cannot fail.
std::string Decimal(long long value) {
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end);
}

// The whole text must be a number from 1 to 65535. "6379x" and "70000" are refused, yet port may
// already have been overwritten by then, so a caller must not use it after false.
bool ParsePort(std::string_view text, int& port) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

// Splits milliseconds because the microseconds field must stay below one million: 1500 ms becomes
// 1 s and 500000 us.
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
    // The last "@" ends the user part and the first ":" inside it ends the user name. A password
    // may therefore contain "@", ":" and "/", while a user name cannot contain ":". A user part
    // with no colon is refused rather than taken for a name or a password.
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
        // A bare trailing slash keeps database 0. Otherwise the text must be a whole non-negative
        // number, so "/1x" and "/-1" are refused.
        if (!database.empty()) {
            const auto [end, error] =
                std::from_chars(database.data(), database.data() + database.size(), address.database);
            if (error != std::errc() || end != database.data() + database.size() || address.database < 0) {
                return std::nullopt;
            }
        }
    }
    // Without a colon the default port stays. A colon with nothing after it is refused, since
    // ParsePort rejects empty text.
    if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        if (!ParsePort(hostPort.substr(colon + 1), address.port)) return std::nullopt;
        hostPort = hostPort.substr(0, colon);
    }
    if (hostPort.empty()) return std::nullopt;
    address.host = hostPort;
    return address;
}

// Goes through the loop at least once, so a returned list holds at least one address, which
// ShardOf depends on. An empty string or a trailing comma leaves an empty piece that does not
// parse, and the whole list is refused.
std::optional<std::vector<RedisAddress>> ParseRedisAddresses(std::string_view urls) {
    std::vector<RedisAddress> addresses;
    while (true) {
        const auto comma = urls.find(',');
        // For the last piece comma is npos, and substr then takes all the remaining text.
        std::optional<RedisAddress> address = ParseRedisAddress(urls.substr(0, comma));
        if (!address) return std::nullopt;
        for (const RedisAddress& known : addresses) {
            // The same database twice would hold rooms that the other copy then never sees.
            if (known.host == address->host && known.port == address->port && known.database == address->database) {
                return std::nullopt;
            }
        }
        addresses.push_back(std::move(*address));
        if (comma == std::string_view::npos) return addresses;
        urls.remove_prefix(comma + 1);
    }
}

RedisRoomStore::RedisRoomStore(RedisAddress address, RedisRoomStoreOptions options)
    : RedisRoomStore(std::vector<RedisAddress>{std::move(address)}, std::move(options)) {}

// Opens no connection. The order of the addresses becomes the order of the shards, and ShardOf
// turns a room id into a position in it, so changing the order or the number of addresses makes
// existing rooms be looked for in other databases.
RedisRoomStore::RedisRoomStore(std::vector<RedisAddress> addresses, RedisRoomStoreOptions options)
    : options(std::move(options)) {
    for (RedisAddress& address : addresses) {
        Shard& shard = shards.emplace_back();
        // Must come before the move below, which takes the strings that Shown reads.
        shard.shown = address.Shown();
        shard.address = std::move(address);
    }
}

RedisRoomStore::~RedisRoomStore() {
    // A shard that was not reached, or was lost, has a null context, which redisFree ignores.
    for (Shard& shard : shards) redisFree(shard.context);
}

// The one place that gives up a connection: it also starts the pause during which Connect refuses
// to try again.
void RedisRoomStore::Disconnect(Shard& shard, const char* why) {
    // Logged before the context is freed, because the reason may point at the error text stored
    // inside that context.
    spdlog::error("Room store {}: {}", shard.shown, why);
    redisFree(shard.context);
    shard.context = nullptr;
    shard.nextAttempt = Clock::now() + options.reconnectPause;
}

namespace {

// Only queues the command in the context's output buffer; it goes out when an answer is next read,
// so several commands can share one round trip. Lengths are passed along, so nicknames and values
// may hold spaces or zero bytes. The command is formatted into the buffer right here, so the words
// need not live longer than this call.
void Append(redisContext* context, const std::vector<std::string_view>& words) {
    std::vector<const char*> data;
    std::vector<std::size_t> lengths;
    data.reserve(words.size());
    lengths.reserve(words.size());
    for (const std::string_view word : words) {
        data.push_back(word.data());
        lengths.push_back(word.size());
    }
    redisAppendCommandArgv(context, static_cast<int>(words.size()), data.data(), lengths.data());
}

// The next answer on the connection; null when it broke.
redisReply* NextReply(redisContext* context) {
    // An error sent by Redis is still an answer and comes back as a reply of type error; null
    // means that no answer could be read. The caller owns the reply and must free it, normally by
    // putting it in a Reply.
    void* reply = nullptr;
    if (redisGetReply(context, &reply) != REDIS_OK) return nullptr;
    return static_cast<redisReply*>(reply);
}

// Reads just one answer, so nothing else may be waiting on the connection, or the answer would
// belong to an earlier command.
redisReply* Call(redisContext* context, const std::vector<std::string_view>& words) {
    Append(context, words);
    return NextReply(context);
}

struct FreeReply {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, FreeReply>;

bool IsText(const redisReply* part) { return part->type == REDIS_REPLY_STRING; }
// A view into the reply's own memory: copy it if it must outlive the reply.
std::string_view Text(const redisReply* part) { return {part->str, part->len}; }

// True for an empty array too, which is what the script returns when nobody was dropped or no room
// exists.
bool AllText(const redisReply* array) {
    return array->type == REDIS_REPLY_ARRAY && std::all_of(array->element, array->element + array->elements, IsText);
}

}  // namespace

// Keeps the hash that Redis answers with, which EVALSHA needs in Run. On failure the old hash
// stays and the connection is left open; closing it is up to the caller.
bool RedisRoomStore::LoadScript(Shard& shard) {
    Reply reply(Call(shard.context, {"SCRIPT", "LOAD", kScript}));
    const bool loaded = reply && reply->type == REDIS_REPLY_STRING;
    if (loaded) shard.scriptSha = Text(reply.get());
    return loaded;
}

bool RedisRoomStore::Connect() {
    bool all = true;
    // The call stands before "&& all" so that every shard is tried even after one has failed.
    for (Shard& shard : shards) all = Connect(shard) && all;
    return all;
}

bool RedisRoomStore::Connect(Shard& shard) {
    // An existing context counts as connected without asking Redis. A link that has died is
    // noticed by the next command in Run, which then closes it.
    if (shard.context != nullptr) return true;
    // A lost Redis is asked again only now and then; meanwhile requests fail at once.
    if (Clock::now() < shard.nextAttempt) return false;
    // The same limit holds for opening the connection and, through redisSetTimeout, for each later
    // wait on it, so a stuck Redis cannot block a request forever.
    const timeval timeout = ToTimeval(options.commandTimeout);
    shard.context = redisConnectWithTimeout(shard.address.host.c_str(), shard.address.port, timeout);
    if (shard.context == nullptr || shard.context->err != 0) {
        const std::string why =
            shard.context ? std::string("cannot connect: ") + shard.context->errstr : "out of memory";
        Disconnect(shard, why.c_str());
        return false;
    }
    redisSetTimeout(shard.context, timeout);
    redisEnableKeepAlive(shard.context);
    const auto simple = [&shard](const std::vector<std::string_view>& words) {
        Reply reply(Call(shard.context, words));
        return reply && reply->type != REDIS_REPLY_ERROR;
    };
    const RedisAddress& address = shard.address;
    // AUTH comes before the other commands because a Redis with a password refuses them until
    // then. With an empty password nothing is sent, not even a given user name.
    if (!address.password.empty()) {
        const bool accepted = address.user.empty() ? simple({"AUTH", address.password})
                                                   : simple({"AUTH", address.user, address.password});
        if (!accepted) {
            Disconnect(shard, "refused the password");
            return false;
        }
    }
    // The temporary string from Decimal lives until the end of the whole condition, so the view of
    // it stays valid while the command is sent.
    if (!simple({"SELECT", Decimal(address.database)})) {
        Disconnect(shard, "cannot select the database");
        return false;
    }
    if (!LoadScript(shard)) {
        Disconnect(shard, "cannot load the rooms script");
        return false;
    }
    spdlog::info("Room store: {}", shard.shown);
    return true;
}

// With three shards, room 7 is in shard 1. The list must not be empty, as the remainder would then
// divide by zero.
RedisRoomStore::Shard& RedisRoomStore::ShardOf(int roomId) {
    return shards[static_cast<std::size_t>(roomId) % shards.size()];
}

// Sends the script, alone or inside a transaction with the reads of the room's data, and turns the
// reply into an Answer. An Answer only means that the script ran: a refusal such as "full" is in
// its status, which callers must check.
std::optional<RedisRoomStore::Answer> RedisRoomStore::Run(Shard& shard, std::string_view operation, TimePoint now,
                                                          const std::vector<std::string>& arguments, int dataRoom) {
    if (!Connect(shard)) return std::nullopt;
    // An empty time tells the script to use Redis's own clock; the caller's now is used only with
    // callerClock.
    const std::string time =
        options.callerClock
            ? Decimal(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
            : std::string();
    const std::string timeout = Decimal(options.playerTimeout.count());
    const std::string maxPlayers = Decimal(static_cast<long long>(kMaxPlayersPerRoom));
    const std::string maxParams = Decimal(static_cast<long long>(kMaxRoomParams));
    // The "1" is the number of keys, so the prefix becomes KEYS[1] and the operation ARGV[1]. The
    // five fixed arguments end at ARGV[5], and the operation's own start at ARGV[6]. These are
    // views, so the local strings above must live until the last attempt.
    std::vector<std::string_view> words{"EVALSHA",  shard.scriptSha, "1",        options.keyPrefix, operation,
                                        time,       timeout,         maxPlayers, maxParams};
    for (const std::string& argument : arguments) words.emplace_back(argument);
    // The room's data, read by plain commands in the same transaction as the script.
    const bool withData = dataRoom >= 0;
    // Must be spelled as the script's rk() spells it, or the reads would find nothing. Without a
    // data room these names are built from -1 and not used.
    const std::string roomKey = options.keyPrefix + "room:" + Decimal(dataRoom) + ":";
    const std::string stateKey = roomKey + "state";
    const std::string playersKey = roomKey + "players";
    const std::string entryPattern = roomKey + "e:*";

    Reply reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (withData) {
            Append(shard.context, {"MULTI"});
            Append(shard.context, words);
            Append(shard.context, {"GET", stateKey});
            Append(shard.context, {"SORT", playersKey, "BY", "nosort", "GET", entryPattern});
            Append(shard.context, {"EXEC"});
            // OK and three QUEUED; a command refused here makes EXEC answer with an error.
            bool connected = true;
            // Each of the four answers has to be read off before EXEC's, or later calls would get
            // the wrong replies. Reading stops at the first null, since the connection is then
            // broken.
            for (int i = 0; i < 4 && connected; ++i) connected = Reply(NextReply(shard.context)) != nullptr;
            if (connected) reply.reset(NextReply(shard.context));
        } else {
            reply.reset(Call(shard.context, words));
        }
        if (!reply) break;
        const redisReply* script = reply.get();
        // When the script is unknown inside a transaction, the error is the first element of
        // EXEC's array, not the reply itself. The two reads have run by then but changed nothing,
        // so the whole transaction can be sent again.
        if (withData && reply->type == REDIS_REPLY_ARRAY && reply->elements == 3) script = reply->element[0];
        // Redis restarted or its scripts were flushed: load it again and retry once.
        if (attempt > 0 || script->type != REDIS_REPLY_ERROR || !Text(script).starts_with("NOSCRIPT")) break;
        reply.reset();
        if (!LoadScript(shard)) break;
        // Loading assigned a new string to scriptSha, so the old view in words may point at freed
        // memory.
        words[1] = shard.scriptSha;
    }
    if (!reply) {
        // Reached when an answer was lost or the script could not be loaded again. A lost answer
        // does not tell whether the script ran, so the request is not repeated and the caller gets
        // a store error.
        Disconnect(shard, shard.context->err != 0 ? shard.context->errstr : "no answer");
        return std::nullopt;
    }

    const redisReply* script = reply.get();
    const redisReply* state = nullptr;
    const redisReply* entries = nullptr;
    if (withData) {
        const bool shaped = reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 &&
                            (reply->element[1]->type == REDIS_REPLY_NIL || IsText(reply->element[1])) &&
                            reply->element[2]->type == REDIS_REPLY_ARRAY;
        // EXEC may answer with a plain error instead of three results. All answers have been read
        // by now, so the connection is still in step and stays open; only this request fails.
        if (!shaped) {
            spdlog::error("Room store {}: {}", shard.shown,
                          reply->type == REDIS_REPLY_ERROR ? Text(reply.get()) : std::string_view("unexpected answer"));
            return std::nullopt;
        }
        script = reply->element[0];
        state = reply->element[1];
        entries = reply->element[2];
    }
    // The script's four parts are checked before use, because the code below reads their strings
    // and elements without further tests. The payload may be text or a list of texts, depending on
    // the operation.
    if (script->type == REDIS_REPLY_ERROR || script->type != REDIS_REPLY_ARRAY || script->elements != 4 ||
        !AllText(script->element[0]) || !IsText(script->element[1]) || !IsText(script->element[3]) ||
        !(IsText(script->element[2]) || AllText(script->element[2]))) {
        spdlog::error("Room store {}: {}", shard.shown,
                      script->type == REDIS_REPLY_ERROR ? Text(script) : std::string_view("unexpected answer"));
        return std::nullopt;
    }
    const redisReply* dropped = script->element[0];
    // The list is flat, user id then room id, hence the steps of two.
    for (std::size_t i = 0; i + 1 < dropped->elements; i += 2) {
        spdlog::info("User {} dropped from room {}: silent", Text(dropped->element[i]), Text(dropped->element[i + 1]));
    }
    Answer answer;
    answer.status = Text(script->element[1]);
    answer.entered = Text(script->element[3]) == "1";
    const redisReply* payload = script->element[2];
    if (payload->type == REDIS_REPLY_ARRAY) {
        for (std::size_t i = 0; i < payload->elements; ++i) answer.rooms.emplace_back(Text(payload->element[i]));
    } else {
        answer.payload = Text(payload);
    }
    if (withData) {
        // "<state>^" when the room has any, then the reported players' entries in join order.
        std::size_t size = state->type == REDIS_REPLY_STRING ? state->len : 0;
        // An upper estimate, to allocate once: a nil entry still counts one for its "#". State
        // "a|1^" with entries "x", nil and "y" reserves 9 and yields "a|1^x#y", 7 characters.
        for (std::size_t i = 0; i < entries->elements; ++i) size += entries->element[i]->len + 1;
        answer.payload.reserve(size);
        if (state->type == REDIS_REPLY_STRING) answer.payload = Text(state);
        bool first = true;
        for (std::size_t i = 0; i < entries->elements; ++i) {
            const redisReply* entry = entries->element[i];
            if (!IsText(entry)) continue;  // joined, not yet reported
            if (!first) answer.payload += '#';
            first = false;
            answer.payload += Text(entry);
        }
    }
    return answer;
}

namespace {

// A status this code does not know counts as a store error, not as success.
RoomOutcome OutcomeOf(const std::string& status) {
    if (status == "done") return RoomOutcome::Done;
    if (status == "full") return RoomOutcome::Full;
    if (status == "params") return RoomOutcome::TooManyParams;
    return RoomOutcome::StoreError;
}

}  // namespace

// The shard to skip is recognized by its address, so entered must refer to an element of shards
// and not to a copy. Every other shard is asked even after a failure. The time passed does not
// matter, as the script's leave branch does not use it.
bool RedisRoomStore::LeaveOtherShards(int userId, const Shard& entered) {
    bool stored = true;
    const std::vector<std::string> arguments{Decimal(userId)};
    for (Shard& shard : shards) {
        if (&shard != &entered) stored = Run(shard, "leave", Clock::now(), arguments).has_value() && stored;
    }
    return stored;
}

// The new room is entered first and the other shards are cleared afterwards, so a player refused
// by a full room stays where he was. A room he held in the same shard is given up by the script
// itself.
RoomOutcome RedisRoomStore::Join(int userId, std::string_view nickname, int roomId, TimePoint now) {
    Shard& shard = ShardOf(roomId);
    const auto answer = Run(shard, "join", now, {Decimal(userId), std::string(nickname), Decimal(roomId)});
    if (!answer) return RoomOutcome::StoreError;
    const RoomOutcome outcome = OutcomeOf(answer->status);
    if (outcome == RoomOutcome::Done && answer->entered && !LeaveOtherShards(userId, shard)) {
        return RoomOutcome::StoreError;
    }
    return outcome;
}

// On any outcome but Done, answer is left as it was, though the room's data was read in the same
// transaction.
RoomOutcome RedisRoomStore::Report(int userId, std::string_view nickname, int roomId, std::string_view entry,
                                   std::span<const RoomChange> changes, TimePoint now, std::string& answer) {
    std::vector<std::string> arguments{Decimal(userId), std::string(nickname), Decimal(roomId), std::string(entry)};
    arguments.reserve(arguments.size() + 2 * changes.size());
    // Name and value alternate from ARGV[10] on, where the script walks them in steps of two; with
    // no changes it leaves the room's state alone.
    for (const auto& [name, value] : changes) {
        arguments.push_back(name);
        arguments.push_back(value);
    }
    Shard& shard = ShardOf(roomId);
    const auto result = Run(shard, "report", now, arguments, roomId);
    if (!result) return RoomOutcome::StoreError;
    const RoomOutcome outcome = OutcomeOf(result->status);
    if (outcome != RoomOutcome::Done) return outcome;
    // The other shards are asked only when he was placed anew, so a player who keeps reporting to
    // one room costs a single round trip each time.
    if (result->entered && !LeaveOtherShards(userId, shard)) return RoomOutcome::StoreError;
    answer += result->payload;
    return outcome;
}

// Asks every shard, since the user id does not tell where his room is. Returns the room he left, 0
// when no shard had him, or -1 as soon as one shard fails.
int RedisRoomStore::Leave(int userId) {
    int left = 0;
    for (Shard& shard : shards) {
        const auto answer = Run(shard, "leave", Clock::now(), {Decimal(userId)});
        if (!answer) return -1;
        if (left == 0 && !answer->payload.empty()) left = std::atoi(answer->payload.c_str());
    }
    return left;
}

bool RedisRoomStore::AppendRoomData(int roomId, TimePoint now, std::string& answer) {
    const auto result = Run(ShardOf(roomId), "data", now, {Decimal(roomId)}, roomId);
    if (result) answer += result->payload;
    return result.has_value();
}

// Collects the lists of all shards before writing, so a failure leaves answer untouched rather
// than half filled.
bool RedisRoomStore::AppendRoomList(std::string_view operation, TimePoint now, std::string& answer) {
    std::vector<std::pair<int, std::string>> rooms;
    for (Shard& shard : shards) {
        auto result = Run(shard, operation, now, {});
        if (!result) return false;
        // atoi stops at the slash, so "12/3" sorts as 12 and room 9 comes before room 10, which a
        // comparison of the texts would reverse. The move is only carried out when the pair is
        // built, after atoi has read the string.
        for (std::string& room : result->rooms) rooms.emplace_back(std::atoi(room.c_str()), std::move(room));
    }
    // Each shard's list is by id already; one shard needs no sort.
    if (shards.size() > 1) std::sort(rooms.begin(), rooms.end());
    // Two rooms counted by the "rooms" operation come out as "3/2&10/1".
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        if (i > 0) answer += '&';
        answer += rooms[i].second;
    }
    return true;
}

bool RedisRoomStore::AppendRoomsOnline(TimePoint now, std::string& answer) {
    return AppendRoomList("online", now, answer);
}

bool RedisRoomStore::AppendRooms(TimePoint now, std::string& answer) { return AppendRoomList("rooms", now, answer); }

// Join, report and data check only the room they name, so silent players elsewhere are removed by
// this sweep or by the room lists. Results are ignored: a shard that cannot be reached does not
// keep the others from being swept.
void RedisRoomStore::DropSilentPlayers(TimePoint now) {
    for (Shard& shard : shards) Run(shard, "sweep", now, {});
}

}  // namespace gameserver

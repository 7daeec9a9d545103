#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

// The texts that carry a player's state through the game server: reports, ticks, actions,
// profiles and room data. The writer (the local player) and the reader (remote players) share
// this one type, so the two sides cannot drift apart. No text is escaped; every number is a
// decimal integer, positions and velocities in hundredths, angles in hundredths of a degree.
class TickCodec {
public:
    static constexpr char ROOMSTATE_SPLIT = '^';
    static constexpr char PLAYERS_SPLIT = '#';
    static constexpr char PARTS_SPLIT = '%';
    static constexpr char TICKS_SPLIT = '/';
    static constexpr char ACTIONS_SPLIT = '&';
    static constexpr char VELOCITY_SPLIT = '_';
    static constexpr char SPLITCHAR = '|';
    static constexpr char ACTION_SPLIT = '*';
    static constexpr char DATA_SPLIT = ' ';

    // A received list never holds more ticks than this (a report carries at most 30); of a
    // longer one only the newest are read.
    static constexpr std::size_t MAX_TICKS = 64;
    // A tick never carries more actions than this (at most five kinds exist).
    static constexpr std::size_t MAX_ACTIONS = 8;

    // One action of a received tick.
    struct OnlineAction {
        // 0 when the text has no "|" (no effect).
        std::int16_t ActionID = 0;
        std::string ActionData;

        OnlineAction() = default;
        explicit OnlineAction(std::string_view actionText);
        OnlineAction(std::int16_t id, std::string_view data) : ActionID(id), ActionData(data) {}
    };

    // One decoded tick of a remote player.
    struct TransformOnlineData {
        int tickID = 0;
        engine::Vector3 Position{0};
        engine::Quaternion Rotation{1, 0, 0, 0};
        engine::Vector3 Velocity{0};
        engine::Vector3 AngularVelocity{0};
        bool IsTeleport = false;
        std::vector<OnlineAction> onlineActions;

        TransformOnlineData() = default;
        // A tick of its values, without actions: made in its place in a list.
        TransformOnlineData(int id, engine::Vector3 position, const engine::Quaternion& rotation,
                            engine::Vector3 velocity, engine::Vector3 angularVelocity)
            : tickID(id), Position(position), Rotation(rotation), Velocity(velocity), AngularVelocity(angularVelocity) {}

        // Decodes an action list into IsTeleport and onlineActions. An action whose id is not
        // a 16-bit decimal integer, or one past MAX_ACTIONS, is skipped; returns how many were.
        int LoadActions(std::string_view actionsData);
    };

    // ---- writer ----

    // The id, "|", then the data (which may be empty).
    static std::string CreateNewAction(int actionID, std::string_view actionData);
    // Position, angles (all three, or the yaw alone) and "_" with the velocity text.
    static std::string TransformText(engine::Vector3 position, const engine::Quaternion& rotation,
                                     bool fullRotation, std::string_view velocityText);
    // Velocity x, y, z and angular velocity x, y, z.
    static std::string VelocityText(engine::Vector3 velocity, engine::Vector3 angularVelocity);
    // The tick counter, "|", the transform text, "&" and the actions joined by "*".
    static std::string SingleTick(int tickCounter, std::string_view transformText,
                                  const std::vector<std::string>& actions);
    // Profile, tick list and room-state change joined by "%".
    static std::string Report(std::string_view profile, std::string_view ticks, std::string_view roomChange);

    // A value in hundredths, cut towards zero.
    static std::int32_t Hundredths(float value);
    // An angle in hundredths of a degree, 0 to 35999.
    static std::int32_t AngleHundredths(float degrees);

    // ---- reader ----

    // Nothing for a text shorter than 2 characters or one whose numbers are not decimal
    // integers (the latter with an error line).
    static std::optional<TransformOnlineData> LoadTickData(std::string_view tickData, bool fullRotation);
    // The ticks of a list, in order; malformed ticks are skipped with one error line per list.
    static std::vector<TransformOnlineData> LoadTicksData(std::string_view ticksData, bool fullRotation);
    // LoadTicksData reading one tick after the other, never the list as a whole: what the
    // reading as a whole must agree with, to the bit and the log line.
    static std::vector<TransformOnlineData> LoadTicksDataByTicks(std::string_view ticksData, bool fullRotation);
    // Like LoadTickData without any log line (the caller reports): false when the tick's
    // numbers cannot be read; actions skipped inside it are added to `skippedActions`.
    static bool DecodeTick(std::string_view tickData, bool fullRotation, TransformOnlineData& tick,
                           int* skippedActions = nullptr);

    // A room-data answer: the optional room-state part before "^", then the players part.
    struct RoomData {
        std::optional<std::string_view> roomState;
        std::string_view players;
    };
    static RoomData SplitRoomData(std::string_view payload);

    // A player entry: user id, profile text and tick list; further parts are ignored.
    struct PlayerEntry {
        std::string_view userID;
        std::string_view profile;
        std::string_view ticks;
    };
    // Nothing for an entry with fewer than three parts.
    static std::optional<PlayerEntry> ReadEntry(std::string_view entry);
    // The nickname of an entry (its profile up to the first "|"); empty when there is none.
    static std::string_view EntryNickname(std::string_view entry);
    // The nickname of an entry's profile, as EntryNickname gives it.
    static std::string_view NicknameOf(const std::optional<PlayerEntry>& entry);

    // The entries of a room-data answer's players part, one at a time, each with its parts:
    // what splitting at "#" and ReadEntry give, found by one search for the next "%" or "#"
    // across an entry's ticks where the two would read them twice.
    class EntryReader {
    public:
        explicit EntryReader(std::string_view players) : rest(players) {}
        // False once every entry has been read; `parts` is empty for an entry of fewer than
        // three parts (ReadEntry's nothing).
        bool Next(std::string_view& entry, std::optional<PlayerEntry>& parts);
        // Next, with the entry's ticks as LoadTicksData(parts->ticks) reads them (none for an
        // entry without parts), read in the same pass that finds where they end.
        bool Next(std::string_view& entry, std::optional<PlayerEntry>& parts, bool fullRotation,
                  std::vector<TransformOnlineData>& ticks);

        // The same in two steps, so that only the ticks of the entries a caller keeps are
        // read. Head reads an entry up to its tick list: false once every entry has been read.
        // An entry of fewer than three parts is then whole (`parts` empty, `entry` set);
        // otherwise `parts` has its id and profile, and ReadTicks or SkipTicks completes it.
        bool Head(std::string_view& entry, std::optional<PlayerEntry>& parts);
        void ReadTicks(std::string_view& entry, PlayerEntry& parts, bool fullRotation,
                       std::vector<TransformOnlineData>& ticks);
        void SkipTicks(std::string_view& entry, PlayerEntry& parts);
        // After Head: whether the whole entry is shorter than `bytes`.
        bool EntryShorterThan(std::size_t bytes) const;

    private:
        // The entry ends at `at` ("#" or npos).
        void EndEntry(std::size_t at, std::string_view& entry);

        std::string_view rest;
        std::size_t readBefore = 0;  // bytes of the players part before `rest`
        std::size_t ticksBegin = 0;  // where the tick list of the entry after Head starts in `rest`
        bool done = false;
    };

    // A profile text: nickname, skin, pet and, when present, the platform code.
    struct Profile {
        std::string_view NickName;
        std::optional<std::int16_t> skinID;
        std::optional<std::int16_t> petID;
        std::optional<std::int16_t> PlatfromID;
    };
    static Profile ReadProfile(std::string_view profile);

    // A received text as it goes into a log line: cut to a bounded length.
    static std::string_view Excerpt(std::string_view received);
};

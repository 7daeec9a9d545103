// The room data texts on the codec level: the room-state split, player entries, profiles, tick
// lists and the actions in them. A list read as a whole, or with its answer's entries in one
// pass, must read as its ticks one by one, to the bit and the log line, and a tick written back
// from what was read must read back the same.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "fuzz_target.h"
#include "multiplayer/tick_codec.h"
#include "support/test_world.h"

namespace {

using Tick = TickCodec::TransformOnlineData;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameTick(const Tick& a, const Tick& b) {
    for (int i = 0; i < 3; ++i) {
        if (!SameBits(a.Position[i], b.Position[i]) || !SameBits(a.Velocity[i], b.Velocity[i]) ||
            !SameBits(a.AngularVelocity[i], b.AngularVelocity[i]))
            return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!SameBits(a.Rotation[i], b.Rotation[i])) return false;
    }
    if (a.tickID != b.tickID || a.IsTeleport != b.IsTeleport || a.onlineActions.size() != b.onlineActions.size())
        return false;
    for (std::size_t i = 0; i < a.onlineActions.size(); ++i) {
        if (a.onlineActions[i].ActionID != b.onlineActions[i].ActionID ||
            a.onlineActions[i].ActionData != b.onlineActions[i].ActionData)
            return false;
    }
    return true;
}

// Hundredths cut towards zero, then read back: a hundredth off at most, plus float rounding.
bool Near(float written, float read) {
    return std::fabs(written - read) <= 0.0101f + 1e-6f * std::fabs(written);
}

// The writer sends Euler angles; within 0.81 degrees of a vertical pitch their decomposition
// treats the pitch as vertical, which turns the rotation by up to about 1.6 degrees.
bool NearRotation(const engine::Quaternion& a, const engine::Quaternion& b) {
    const float dot = std::fabs(glm::dot(glm::normalize(a), glm::normalize(b)));
    const float degrees = 2.0f * std::acos(std::fmin(dot, 1.0f)) * 57.29578f;
    return degrees < 2.0f;
}

// Writes a tick as the local player would, from what a remote player read.
std::string WriteBack(const Tick& tick, bool fullRotation) {
    std::vector<std::string> actions;
    if (tick.IsTeleport) actions.push_back(TickCodec::CreateNewAction(1, ""));
    for (const TickCodec::OnlineAction& action : tick.onlineActions) {
        actions.push_back(TickCodec::CreateNewAction(action.ActionID, action.ActionData));
    }
    return TickCodec::SingleTick(
        tick.tickID,
        TickCodec::TransformText(tick.Position, tick.Rotation, fullRotation,
                                 TickCodec::VelocityText(tick.Velocity, tick.AngularVelocity)),
        actions);
}

void CheckTickList(TestWorld& world, std::string_view ticks, bool fullRotation) {
    world.log->Clear();
    const std::vector<Tick> whole = TickCodec::LoadTicksData(ticks, fullRotation);
    const std::vector<std::string> wholeLines = world.log->Texts();
    world.log->Clear();
    const std::vector<Tick> oneByOne = TickCodec::LoadTicksDataByTicks(ticks, fullRotation);
    FUZZ_CHECK(world.log->Texts() == wholeLines);
    FUZZ_CHECK(whole.size() == oneByOne.size());
    FUZZ_CHECK(whole.size() <= TickCodec::MAX_TICKS);
    for (std::size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(SameTick(whole[i], oneByOne[i]));
        const Tick& read = whole[i];
        FUZZ_CHECK(read.onlineActions.size() <= TickCodec::MAX_ACTIONS);

        const std::string written = WriteBack(read, fullRotation);
        const std::optional<Tick> again = TickCodec::LoadTickData(written, fullRotation);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->tickID == read.tickID);
        // An action whose id reads as the teleport's ("01|") is written as the teleport, which
        // the writer sends as "1|" alone; the other actions come back as they were.
        std::vector<TickCodec::OnlineAction> kept;
        bool teleport = read.IsTeleport;
        for (const TickCodec::OnlineAction& action : read.onlineActions) {
            if (action.ActionID == 1) {
                teleport = true;
            } else {
                kept.push_back(action);
            }
        }
        FUZZ_CHECK(again->IsTeleport == teleport);
        for (int axis = 0; axis < 3; ++axis) {
            FUZZ_CHECK(Near(read.Position[axis], again->Position[axis]));
            FUZZ_CHECK(Near(read.Velocity[axis], again->Velocity[axis]));
            FUZZ_CHECK(Near(read.AngularVelocity[axis], again->AngularVelocity[axis]));
        }
        FUZZ_CHECK(NearRotation(read.Rotation, again->Rotation));
        FUZZ_CHECK(again->onlineActions.size() == kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            FUZZ_CHECK(again->onlineActions[k].ActionID == kept[k].ActionID);
            FUZZ_CHECK(again->onlineActions[k].ActionData == kept[k].ActionData);
        }
    }
}

bool SameView(std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); }

bool SameParts(const std::optional<TickCodec::PlayerEntry>& a, const std::optional<TickCodec::PlayerEntry>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (SameView(a->userID, b->userID) && SameView(a->profile, b->profile) && SameView(a->ticks, b->ticks));
}

// The entries read in one pass, alone and with their ticks: the same views as splitting at "#"
// and ReadEntry, the ticks and log lines of each list read one by one.
void CheckEntriesInOnePass(TestWorld& world, std::string_view players, bool fullRotation) {
    TickCodec::EntryReader entries(players);
    TickCodec::EntryReader withTicks(players);
    std::string_view entry;
    std::optional<TickCodec::PlayerEntry> parts;
    std::vector<Tick> ticks;
    for (std::size_t start = 0; start <= players.size();) {
        std::size_t end = players.find(TickCodec::PLAYERS_SPLIT, start);
        if (end == std::string_view::npos) end = players.size();
        const std::string_view entryText = players.substr(start, end - start);
        start = end + 1;
        const std::optional<TickCodec::PlayerEntry> expected = TickCodec::ReadEntry(entryText);

        FUZZ_CHECK(entries.Next(entry, parts));
        FUZZ_CHECK(SameView(entry, entryText) && SameParts(parts, expected));
        world.log->Clear();
        FUZZ_CHECK(withTicks.Next(entry, parts, fullRotation, ticks));
        const std::vector<std::string> lines = world.log->Texts();
        FUZZ_CHECK(SameView(entry, entryText) && SameParts(parts, expected));
        world.log->Clear();
        std::vector<Tick> oneByOne;
        if (expected) oneByOne = TickCodec::LoadTicksDataByTicks(expected->ticks, fullRotation);
        FUZZ_CHECK(world.log->Texts() == lines);
        FUZZ_CHECK(ticks.size() == oneByOne.size());
        for (std::size_t i = 0; i < ticks.size(); ++i) FUZZ_CHECK(SameTick(ticks[i], oneByOne[i]));
    }
    FUZZ_CHECK(!entries.Next(entry, parts));
    FUZZ_CHECK(!withTicks.Next(entry, parts, fullRotation, ticks));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TestWorld world;
    if (size == 0) return 0;
    // The first byte picks the rotation form; the rest is a room data answer.
    const bool fullRotation = (data[0] & 1) != 0;
    const std::string payload = fuzz::Text(data + 1, size - 1);

    const TickCodec::RoomData room = TickCodec::SplitRoomData(payload);
    std::string_view players = room.players;
    for (std::size_t start = 0; start <= players.size();) {
        std::size_t end = players.find(TickCodec::PLAYERS_SPLIT, start);
        if (end == std::string_view::npos) end = players.size();
        const std::string_view entryText = players.substr(start, end - start);
        start = end + 1;

        FUZZ_CHECK(TickCodec::EntryNickname(entryText).find(TickCodec::SPLITCHAR) == std::string_view::npos);
        const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry(entryText);
        if (!entry) continue;
        const TickCodec::Profile profile = TickCodec::ReadProfile(entry->profile);
        FUZZ_CHECK(profile.NickName.find(TickCodec::SPLITCHAR) == std::string_view::npos);
        FUZZ_CHECK(TickCodec::Excerpt(entry->ticks).size() <= entry->ticks.size());
        CheckTickList(world, entry->ticks, fullRotation);
    }
    CheckEntriesInOnePass(world, players, fullRotation);
    // The whole answer as one tick list too: the fuzzer reaches the list reader directly.
    CheckTickList(world, payload, fullRotation);
    return 0;
}

/*
 * Checks the text form of ticks, reports and room answers, both written and read. The writer tests
 * compare exact texts. Most reader tests compare the codec with a slower reading of the same text:
 * ReadStepByStep, LoadTicksDataByTicks, or splitting at "#" followed by ReadEntry. They do so on
 * chosen edge cases, on random texts from generators with fixed seeds, and on sound texts broken
 * at each byte. The Expect helpers compare values, bits, views and log lines, so that the quick
 * readings cannot differ from the plain ones unnoticed.
 */
#include "multiplayer/tick_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/text.h"
#include "support/test_world.h"

namespace {

using Tick = TickCodec::TransformOnlineData;

// How far apart two rotations turn a car: the angle between their forward and up directions.
float TurnBetween(const engine::Quaternion& a, const engine::Quaternion& b) {
    // Two directions are needed: a roll around the forward axis leaves forward where it was and
    // shows only in up. Comparing the quaternions' numbers would not do either, since q and -q are
    // the same rotation.
    return std::max(engine::Angle(a * engine::kVectorForward, b * engine::kVectorForward),
                    engine::Angle(a * engine::kVectorUp, b * engine::kVectorUp));
}

struct ActionsCase {
    const char* name;
    std::vector<std::string> actions;
    const char* list;  // what follows "&"
};

TEST(TickTexts, ActionsFollowTheAmpersandJoinedByStarsWithoutATrailingOne) {
    const ActionsCase cases[] = {
        {"no actions", {}, ""},
        {"emote 3", {TickCodec::CreateNewAction(2, "3")}, "2|3"},
        {"teleport", {TickCodec::CreateNewAction(1, "")}, "1|"},
        {"emote 5 and health 80 of 100", {TickCodec::CreateNewAction(2, "5"), TickCodec::CreateNewAction(4, "80 100")},
         "2|5*4|80 100"},
        {"restore then teleport", {TickCodec::CreateNewAction(5, ""), TickCodec::CreateNewAction(1, "")}, "5|*1|"},
    };
    for (const ActionsCase& c : cases) {
        // The id 17 is put before the transform, and "&" stands even when there are no actions, so
        // the first case ends in it.
        const std::string tick = TickCodec::SingleTick(17, "1|2|3|4_", c.actions);
        EXPECT_EQ(tick, "17|1|2|3|4_&" + std::string(c.list)) << c.name;
    }
}

struct TransformCase {
    const char* name;
    engine::Vector3 position;
    engine::Vector3 angles;
    bool fullRotation;
    bool velocities;
    const char* text;
};

TEST(TickTexts, TransformNumbersAreHundredthsCutTowardsZero) {
    const engine::Vector3 velocity{1.239f, -0.5f, 20};
    const engine::Vector3 angular{0.019f, -3.14159f, 0};
    const TransformCase cases[] = {
        {"negative position is cut, not rounded", {-1.239f, 0.5f, 2.999f}, {0, 90, 0}, false, false,
         "-123|50|299|9000_"},
        {"a yaw just short of a full turn is 0", {0, 0, 0}, {0, 359.999f, 0}, false, false, "0|0|0|0_"},
        {"full form carries x, y and z", {10, 0.01f, -0.01f}, {30, 45, 60}, true, false, "1000|1|-1|3000|4500|6000_"},
        {"negative angles come out in [0, 360)", {0, 0, 0}, {-30, -90, -10}, true, false, "0|0|0|33000|27000|35000_"},
        {"velocities after the underscore", {0, 0, 0}, {0, 0, 0}, false, true, "0|0|0|0_123|-50|2000|1|-314|0"},
    };
    for (const TransformCase& c : cases) {
        // Cutting and rounding differ in these numbers: -1.239 is -123.9 hundredths and gives -123
        // where rounding would give -124, and 0.019 gives 1 and not 2. An empty velocity text
        // leaves the "_" as the last character.
        const std::string velocityText = c.velocities ? TickCodec::VelocityText(velocity, angular) : "";
        EXPECT_EQ(TickCodec::TransformText(c.position, engine::Euler(c.angles), c.fullRotation, velocityText), c.text)
            << c.name;
    }
}

TEST(TickTexts, AngleJustBelowAFullTurnIsWrittenAsZero) {
    // 359.999 is 35999.9 hundredths, which a plain cut would write as 35999, but 0 is wanted;
    // 359.99 is still written as 35999. A negative angle is first brought into the turn: -0.5
    // becomes 359.5 and then 35950.
    EXPECT_EQ(TickCodec::AngleHundredths(359.999f), 0);
    EXPECT_EQ(TickCodec::AngleHundredths(359.99f), 35999);
    EXPECT_EQ(TickCodec::AngleHundredths(360.0f), 0);
    EXPECT_EQ(TickCodec::AngleHundredths(-0.5f), 35950);
}

struct PoseCase {
    engine::Vector3 position;
    engine::Vector3 angles;
    engine::Vector3 velocity;
    engine::Vector3 angularVelocity;
};

TEST(TickTexts, TheReaderGetsBackWhatTheWriterSampled) {
    TestWorld w;
    const PoseCase poses[] = {
        {{-1.239f, 0.4f, 1000.5f}, {0, 123.45f, 0}, {0, 0, 0}, {0, 0, 0}},
        {{12.5f, -3, 7}, {15, 200, 5}, {3.5f, -1, 22.25f}, {0.5f, -0.25f, 1}},
        {{0, 0, 0}, {80, 10, 170}, {-40, 0, 0}, {0, 6.28f, 0}},
        {{5000, 20, -5000}, {350, 359.5f, 1}, {0, 0, 0}, {0, 0, 0}},
    };
    int counter = 40;
    for (bool fullRotation : {false, true}) {
        for (const PoseCase& pose : poses) {
            const engine::Quaternion rotation = engine::Euler(pose.angles);
            // Writer and reader get the same fullRotation, since the text itself does not say
            // which form it has beyond the count of its numbers.
            const std::string text = TickCodec::SingleTick(
                ++counter,
                TickCodec::TransformText(pose.position, rotation, fullRotation,
                                         TickCodec::VelocityText(pose.velocity, pose.angularVelocity)),
                {});
            const std::optional<Tick> tick = TickCodec::LoadTickData(text, fullRotation);
            ASSERT_TRUE(tick) << text;
            EXPECT_EQ(tick->tickID, counter);
            for (int axis = 0; axis < 3; ++axis) {
                // Cutting loses less than one hundredth; the small rest of the tolerance is for
                // float rounding, which matters at positions like 5000.
                EXPECT_NEAR(tick->Position[axis], pose.position[axis], 0.0101f) << text;
                EXPECT_NEAR(tick->Velocity[axis], pose.velocity[axis], 0.0101f) << text;
                EXPECT_NEAR(tick->AngularVelocity[axis], pose.angularVelocity[axis], 0.0101f) << text;
            }
            // The yaw-only form keeps the heading alone.
            const engine::Quaternion expected =
                fullRotation ? rotation : engine::Euler(0, engine::EulerAngles(rotation).y, 0);
            // The bound is wider than a hundredth because up to three angles have each been cut
            // and their errors add up in the turn.
            EXPECT_LT(TurnBetween(tick->Rotation, expected), 0.05f) << text;
            EXPECT_FALSE(tick->IsTeleport);
            EXPECT_TRUE(tick->onlineActions.empty());
        }
    }
}

TEST(TickTexts, WithoutVelocitiesTheTransformEndsWithTheUnderscoreAndReadsZero) {
    TestWorld w;
    const std::string transform = TickCodec::TransformText({1, 2, 3}, engine::kIdentity, false, "");
    EXPECT_EQ(transform.back(), '_');
    // The id and the "&" are added by hand because TransformText writes neither. The empty part
    // behind "_" has to read as zero velocities and not as an error.
    const std::optional<Tick> tick = TickCodec::LoadTickData("5|" + transform + "&", false);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->Velocity, engine::Vector3(0));
    EXPECT_EQ(tick->AngularVelocity, engine::Vector3(0));
    EXPECT_FLOAT_EQ(tick->Position.y, 2);
}

TEST(TickTexts, PositionIsReadBackInHundredths) {
    TestWorld w;
    const std::optional<Tick> tick = TickCodec::LoadTickData("1|-123|0|0|0_&", false);
    ASSERT_TRUE(tick);
    EXPECT_FLOAT_EQ(tick->Position.x, -1.23f);
}

TEST(TickTexts, AYawOnlyReaderTakesAngleXOfAFullTickAsItsYaw) {
    TestWorld w;
    // The angles are 9000, 4500 and 0, and the yaw-only reader takes the first of them: a yaw of
    // 90, not the 45 that stands in the y place.
    const std::optional<Tick> tick = TickCodec::LoadTickData("1|0|0|0|9000|4500|0_&", false);
    ASSERT_TRUE(tick);
    EXPECT_LT(TurnBetween(tick->Rotation, engine::Euler(0, 90, 0)), 0.01f);
}

TEST(TickActions, TeleportMarksTheTickAndTheOtherActionsKeepTheirOrder) {
    TestWorld w;
    const std::optional<Tick> tick = TickCodec::LoadTickData("3|0|0|0|0_&2|5*4|80 100*5|*1|*6|maks 3 -1 2", false);
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->IsTeleport);
    // Five actions are written and four are kept: action 1 becomes IsTeleport and takes no place
    // in the list, so the one after it moves up.
    ASSERT_EQ(tick->onlineActions.size(), 4u);
    const std::pair<int, std::string> expected[] = {{2, "5"}, {4, "80 100"}, {5, ""}, {6, "maks 3 -1 2"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tick->onlineActions[i].ActionID, expected[i].first);
        EXPECT_EQ(tick->onlineActions[i].ActionData, expected[i].second);
    }
}

struct ActionTextCase {
    const char* text;
    int id;
    const char* data;
};

TEST(TickActions, OneActionTextIsReadIntoItsIdAndData) {
    const ActionTextCase cases[] = {
        {"1|", 1, ""},
        {"2|7", 2, "7"},
        {"7", 0, ""},            // no "|": an action without effect
        {"4|80 100|more", 4, "80 100"},  // text after a second "|" is not kept
        {"x|3", 0, ""},          // not a number
        {"70000|3", 0, ""},      // not a 16-bit number
    };
    // When the id cannot be read the data is dropped as well, so "x|3" gives id 0 with no data.
    // 70000 is a number but lies above 32767, the largest 16-bit value.
    for (const ActionTextCase& c : cases) {
        const TickCodec::OnlineAction action(c.text);
        EXPECT_EQ(action.ActionID, c.id) << c.text;
        EXPECT_EQ(action.ActionData, c.data) << c.text;
    }
}

TEST(TickActions, AnActionWhoseIdIsNotANumberIsSkippedAndTheRestApplied) {
    TestWorld w;
    const std::optional<Tick> tick = TickCodec::LoadTickData("3|0|0|0|0_&2|x*x|5*1|*99999|1*4|10 100", false);
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->IsTeleport);
    ASSERT_EQ(tick->onlineActions.size(), 2u);
    EXPECT_EQ(tick->onlineActions[0].ActionID, 2);
    EXPECT_EQ(tick->onlineActions[0].ActionData, "x");  // the data is the action's business
    EXPECT_EQ(tick->onlineActions[1].ActionID, 4);
    // Two actions are skipped, "x|5" and "99999|1", yet they share a single error line.
    EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), 1);
}

// Each action of a list reads as its text split at "|" says: no "|", an action without effect;
// else its id as ParseInt16 reads the first piece (skipped when it is none) and the second
// piece as its data. Alone and joined with others.
TEST(TickActions, EachActionOfAListReadsAsItsPiecesSay) {
    // The length 4 is passed because the text holds a zero byte; without it the string would end
    // at "2|". The two long texts are an id far out of range and data of 70 characters, which must
    // be kept whole.
    const std::string texts[] = {"4|80 100", "4|80|100", "4", "4|", "|x", "|", "x|1", "+4|a", "-4|a", "32767|a",
                                 "32768|a", "-32768|b", "-32769|b", "04|c", "01|", "01", "0|z", "2||", " 2|a",
                                 "2 |a", std::string("2|\0a", 4), std::string(40, '7') + "|long", "5|" + std::string(70, 'd')};
    auto expectAsPieces = [](const std::vector<std::string>& actions) {
        Tick tick;
        const std::string list = text::Join(actions, "*");
        // LoadActions returns how many actions it skipped, which is compared with the count made
        // here from the pieces.
        const int skipped = tick.LoadActions(list);
        int expectedSkipped = 0;
        std::size_t kept = 0;
        for (const std::string& action : actions) {
            const std::vector<std::string> pieces = text::Split(action, '|');
            int id = 0;
            std::string data;
            // Without a "|" the first piece is not parsed at all, so "x" is kept with id 0 while
            // "x|1" is skipped.
            if (pieces.size() > 1) {
                const std::optional<std::int16_t> parsed = text::ParseInt16(pieces[0]);
                if (!parsed) {
                    // A skipped action leaves kept unchanged, so the next one is expected at the
                    // same index.
                    ++expectedSkipped;
                    continue;
                }
                id = *parsed;
                data = pieces[1];
            }
            ASSERT_LT(kept, tick.onlineActions.size()) << list;
            EXPECT_EQ(tick.onlineActions[kept].ActionID, id) << list;
            EXPECT_EQ(tick.onlineActions[kept].ActionData, data) << list;
            ++kept;
        }
        EXPECT_EQ(tick.onlineActions.size(), kept) << list;
        EXPECT_EQ(skipped, expectedSkipped) << list;
        // Only the exact text "1" marks a teleport. "01|" is in the list above to show that the
        // same number written otherwise does not.
        EXPECT_FALSE(tick.IsTeleport) << list;
    };
    for (const std::string& a : texts) {
        expectAsPieces({a});
        // One neighbour is kept and the other skipped, so each text is also tried with its ends
        // next to a "*" on either side and after both outcomes.
        for (const std::string& b : {std::string("2|5"), std::string("x|5")}) {
            expectAsPieces({a, b});
            expectAsPieces({b, a, b});
        }
    }
}

TEST(TickActions, ATickKeepsABoundedNumberOfActions) {
    TestWorld w;
    std::string actions;
    // The list ends in "*", and the empty piece behind it is not counted: 5000 actions less the 8
    // kept leave the 4992 in the log line.
    for (int i = 0; i < 5000; ++i) actions += "2|1*";
    const std::optional<Tick> tick = TickCodec::LoadTickData("3|0|0|0|0_&" + actions, false);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->onlineActions.size(), TickCodec::MAX_ACTIONS);
    EXPECT_EQ(w.log->Count("Actions skipped, not decimal integers or too many: 4992 in:" +
                           std::string(TickCodec::Excerpt("3|0|0|0|0_&" + actions))),
              1);
}

struct HostileTick {
    const char* text;
    bool read;
    bool errorLine;
};

// Texts under two characters are passed over silently; the other unreadable ones each log an
// error. Readable ticks log none, even without "_" and "&" or with numbers at the ends of the
// 32-bit range.
TEST(TickReader, MalformedTicksYieldNothingAndSayWhy) {
    const HostileTick cases[] = {
        {"", false, false},
        {"7", false, false},  // shorter than 2 characters
        {"||||", false, true},
        {"&&&&", false, true},
        {"____", false, true},
        {"1|2|3|4", false, true},  // no yaw
        {"1|2|3|4|x_&", false, true},
        {"1|2.5|3|4|5_&", false, true},
        {"1|99999999999|3|4|5_&", false, true},
        {"1|0x10|3|4|5_&", false, true},
        {"1|2|3|4|5_1|2|3&", false, true},  // velocity part with three numbers
        {"1|2|3|4|5_1|2|3|4|5|y&", false, true},
        {"1|2|3|4|5", true, false},  // no "_" and no "&": still a tick
        {"-2147483648|2147483647|-2147483648|0|35999_&", true, false},
    };
    for (const HostileTick& c : cases) {
        TestWorld w;
        // Read as full ticks, and still "1|2|3|4|5" is accepted: with fewer than seven numbers the
        // fifth is taken as the yaw.
        EXPECT_EQ(TickCodec::LoadTickData(c.text, true).has_value(), c.read) << c.text;
        EXPECT_EQ(w.log->CountLevel(engine::LogLevel::Error), c.errorLine ? 1 : 0) << c.text;
    }
}

// The reading steps one by one, on copies made by text::Split: what the reader must agree with.
std::optional<Tick> ReadStepByStep(const std::string& tickData, bool fullRotation) {
    if (tickData.size() < 2) return std::nullopt;
    // Only the first two pieces are used later, so whatever follows a second "&" is ignored. The
    // same holds for a second "_" in the next line. Piece 0 is read without a check because Split
    // gives at least one piece, even for an empty text.
    const std::vector<std::string> halves = text::Split(tickData, '&');
    const std::vector<std::string> transform = text::Split(halves[0], '_');
    Tick tick;
    // A missing or empty velocity part is fine and leaves the velocities at zero; a part that is
    // there must hold six numbers.
    if (transform.size() > 1 && !transform[1].empty()) {
        const std::vector<std::string> v = text::Split(transform[1], '|');
        // More than six pieces are accepted and the rest goes unread, so "1|2|3|4|5|6|7" passes
        // while "1|2|3|4|5" makes the whole tick unreadable.
        if (v.size() < 6) return std::nullopt;
        float read[6];
        for (int i = 0; i < 6; ++i) {
            const std::optional<std::int32_t> n = text::ParseInt(v[static_cast<std::size_t>(i)]);
            if (!n) return std::nullopt;
            read[i] = static_cast<float>(*n) / 100.0f;
        }
        tick.Velocity = {read[0], read[1], read[2]};
        tick.AngularVelocity = {read[3], read[4], read[5]};
    }
    const std::vector<std::string> main = text::Split(transform[0], '|');
    // A full reading needs seven numbers. With five or six it falls back to the yaw-only form, so
    // "1|2|3|4|5|6" uses five of them.
    const std::size_t wanted = fullRotation && main.size() >= 7 ? 7 : 5;
    if (main.size() < 5) return std::nullopt;
    std::int32_t n[7];
    // Only the wanted numbers are parsed, so a sixth piece that is no number does no harm to a
    // yaw-only reading.
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::optional<std::int32_t> value = text::ParseInt(main[i]);
        if (!value) return std::nullopt;
        n[i] = *value;
    }
    tick.tickID = n[0];
    tick.Position = {static_cast<float>(n[1]) / 100.0f, static_cast<float>(n[2]) / 100.0f,
                     static_cast<float>(n[3]) / 100.0f};
    tick.Rotation = wanted == 7 ? engine::Euler(static_cast<float>(n[4]) / 100.0f, static_cast<float>(n[5]) / 100.0f,
                                                static_cast<float>(n[6]) / 100.0f)
                                : engine::Euler(0, static_cast<float>(n[4]) / 100.0f, 0);
    if (halves.size() > 1) {
        for (const std::string& piece : text::Split(halves[1], '*')) {
            if (piece.empty()) continue;
            const std::vector<std::string> parts = text::Split(piece, '|');
            // Compared as text and ahead of the limit below, so a teleport still marks the tick
            // when the action list is already full, and it counts with or without a "|".
            if (parts[0] == "1") {
                tick.IsTeleport = true;
                continue;
            }
            TickCodec::OnlineAction action;
            if (parts.size() >= 2) {
                const std::optional<std::int16_t> id = text::ParseInt16(parts[0]);
                if (!id) continue;
                action.ActionID = *id;
                action.ActionData = parts[1];
            }
            // Past the limit the action is dropped but the loop goes on, because a later teleport
            // must still be seen.
            if (tick.onlineActions.size() < TickCodec::MAX_ACTIONS) tick.onlineActions.push_back(action);
        }
    }
    return tick;
}

// Ticks made of pieces of real ticks and of the separators, shuffled: mostly malformed.
std::string RandomTick(std::mt19937& random) {
    // The "|" stands three times in the list so that it is drawn more often; with evenly mixed
    // pieces hardly any text would reach five numbers.
    static const char* kPieces[] = {"1", "-20", "35999", "7", "|", "|", "|", "_", "&", "*", "2|3", "1|", "x",
                                    "99999999999", "+4", "", " ", "4|80 100", "123456789"};
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string tick;
    for (int i = length(random); i > 0; --i) tick += kPieces[pick(random)];
    return tick;
}

TEST(TickReader, ReadsEveryTickAsTheStepsSay) {
    TestWorld w;
    std::mt19937 random(11);
    int readable = 0;
    for (int i = 0; i < 4000; ++i) {
        std::string tick = RandomTick(random);
        // The random tail follows the "&", so it can alter the actions but not the numbers. Those
        // 1000 ticks are therefore readable in both forms and count 2000 times, well above the
        // bound checked at the end.
        if (i % 4 == 0) tick = "5|1|2|3|4|5|6_1|2|3|4|5|6&2|3" + tick;  // a sound start with a tail
        for (bool fullRotation : {false, true}) {
            const std::optional<Tick> expected = ReadStepByStep(tick, fullRotation);
            Tick read;
            // The length is checked here because DecodeTick is asked only about texts of two
            // characters or more; shorter ones count as unreadable, as in ReadStepByStep.
            const bool ok = tick.size() >= 2 && TickCodec::DecodeTick(tick, fullRotation, read);
            ASSERT_EQ(ok, expected.has_value()) << '"' << tick << '"';
            if (!ok) continue;
            ++readable;
            ASSERT_EQ(read.tickID, expected->tickID) << tick;
            ASSERT_EQ(read.Position, expected->Position) << tick;
            ASSERT_EQ(read.Velocity, expected->Velocity) << tick;
            ASSERT_EQ(read.AngularVelocity, expected->AngularVelocity) << tick;
            // Positions and velocities must be equal, but the rotation is compared by the turn it
            // makes, which allows for a slightly different calculation of the same angles.
            ASSERT_LT(TurnBetween(read.Rotation, expected->Rotation), 1e-3f) << tick;
            ASSERT_EQ(read.IsTeleport, expected->IsTeleport) << tick;
            ASSERT_EQ(read.onlineActions.size(), expected->onlineActions.size()) << tick;
            for (std::size_t k = 0; k < read.onlineActions.size(); ++k) {
                ASSERT_EQ(read.onlineActions[k].ActionID, expected->onlineActions[k].ActionID) << tick;
                ASSERT_EQ(read.onlineActions[k].ActionData, expected->onlineActions[k].ActionData) << tick;
            }
        }
    }
    EXPECT_GT(readable, 1000);  // the sound starts keep many ticks readable
}

// In a list each tick is read where it stands, up to the next "/": the same ticks as reading
// the pieces one by one, in order, with the same line for the malformed ones.
TEST(TickReader, AListReadsEachPieceAsTheStepsSay) {
    TestWorld w;
    std::mt19937 random(23);
    std::uniform_int_distribution<int> count(1, 14);
    for (int i = 0; i < 500; ++i) {
        std::string list;
        for (int k = count(random); k > 0; --k) {
            std::string tick = RandomTick(random);
            // None of the pieces holds a "/", so a random tail cannot split the tick in two and
            // the list keeps the ticks it was built from.
            if (k % 2 == 0) tick = "5|1|-2|3|4|5|6_1|2|3|4|5|6&" + tick;
            // This replaces the tick entirely, so a third of the places hold a sound one with
            // negative numbers and a "+" sign.
            if (k % 3 == 0) tick = "7|100|-200|300|9000|35999|0_-1|2|3|4|5|+6&";
            if (!list.empty()) list += '/';
            list += tick;
        }
        for (bool fullRotation : {false, true}) {
            w.log->Clear();
            std::vector<Tick> expected;
            int bad = 0;
            std::string firstBad;
            for (const std::string& piece : text::Split(list, '/')) {
                // Pieces of one character or none are left out silently: they count neither as
                // ticks nor as malformed.
                if (piece.size() < 2) continue;
                std::optional<Tick> tick = ReadStepByStep(piece, fullRotation);
                if (tick) {
                    expected.push_back(*tick);
                } else if (bad++ == 0) {
                    firstBad = piece;
                }
            }
            const std::vector<Tick> read = TickCodec::LoadTicksData(list, fullRotation);
            ASSERT_EQ(read.size(), expected.size()) << '"' << list << '"';
            for (std::size_t k = 0; k < read.size(); ++k) {
                ASSERT_EQ(read[k].tickID, expected[k].tickID) << list;
                ASSERT_EQ(read[k].Position, expected[k].Position) << list;
                ASSERT_EQ(read[k].Velocity, expected[k].Velocity) << list;
                ASSERT_EQ(read[k].AngularVelocity, expected[k].AngularVelocity) << list;
                ASSERT_LT(TurnBetween(read[k].Rotation, expected[k].Rotation), 1e-3f) << list;
                ASSERT_EQ(read[k].IsTeleport, expected[k].IsTeleport) << list;
                ASSERT_EQ(read[k].onlineActions.size(), expected[k].onlineActions.size()) << list;
                for (std::size_t a = 0; a < read[k].onlineActions.size(); ++a) {
                    ASSERT_EQ(read[k].onlineActions[a].ActionID, expected[k].onlineActions[a].ActionID) << list;
                    ASSERT_EQ(read[k].onlineActions[a].ActionData, expected[k].onlineActions[a].ActionData) << list;
                }
            }
            const std::string badLine = "Ticks skipped, not decimal integers: " + std::to_string(bad) + " first:" +
                                        std::string(TickCodec::Excerpt(firstBad));
            // The line quotes the first malformed piece with the total. With nothing malformed the
            // text would say 0, and it must then not appear at all.
            ASSERT_EQ(w.log->Count(badLine), bad > 0 ? 1 : 0) << list;
        }
    }
}

// Layouts near the one-pass reading's limits: ticks longer than its window, the "_" after too
// few or too many numbers or twice, velocity parts one number short or long, signs and leading
// zeros; each alone, first, inside and last in a list.
TEST(TickReader, TicksAtTheEdgesOfTheOnePassReadingReadAsTheStepsSay) {
    TestWorld w;
    // Some of these stay readable: more than six velocity numbers, a second "_" in the velocities,
    // signs and zeros, the 32-bit limits. Others do not, such as five velocity numbers or
    // 2147483648, one past the largest 32-bit value.
    const std::string cases[] = {
        "12345678|-12345678|12345678|-12345678|35999|35999|35999_-12345678|12345678|-12345678|12345678|-1234567|1&",
        "12345678|-12345678|12345678|-12345678|35999|35999|35999_-12345678|12345678|-12345678|12345678|-1234567|1",
        "123456789|1|2|3|4|5|6_1|2|3|4|5|6&",
        "5|1|2|3|4_1|2|3|4|5|6&",
        "5|1|2|3|4|5_1|2|3|4|5|6&",
        "5|1|2|3|4|5|6|7_1|2|3|4|5|6&",
        "5|1|2|3|4|5|6_1|2|3|4|5&",
        "5|1|2|3|4|5|6_1|2|3|4|5|6|7&",
        "5|1|2|3|4|5|6_1|2|3_4|5|6&",
        "5|1|2|3|4|5|6__1|2|3|4|5|6&",
        "5|1|2|3|4|5|6_&",
        "5|1|2|3|4|5|6_",
        "5|1|2|3|4|5|6&1|",
        "+5|-0|007|+0|36000|-1|72001_-0|+0|00|1|-1|+1&4|80 100*1|",
        "5|1|2|3|4|5|6_1|2|3|4|5|6&4|80 100*2|x*1|",
        "-2147483648|2147483647|-2147483648|2147483647|2147483647|-2147483648|0_2147483647|-2147483648|1|1|1|1&",
        "5|1|2|3|4|5|6_1|2|3|4|5|2147483648&",
        "5|1|2|3|4|5|6_1|2|3|4|5|6&&",
        "5|1|2|3|4|5|6_1|2|3|4|5|6x&",
    };
    const std::string sound = "9|100|-200|300|9000|35999|0_1|2|3|4|5|6&";
    auto expectSame = [](const Tick& read, const Tick& expected, const std::string& context) {
        EXPECT_EQ(read.tickID, expected.tickID) << context;
        EXPECT_EQ(read.Position, expected.Position) << context;
        EXPECT_EQ(read.Velocity, expected.Velocity) << context;
        EXPECT_EQ(read.AngularVelocity, expected.AngularVelocity) << context;
        EXPECT_LT(TurnBetween(read.Rotation, expected.Rotation), 1e-3f) << context;
        EXPECT_EQ(read.IsTeleport, expected.IsTeleport) << context;
        ASSERT_EQ(read.onlineActions.size(), expected.onlineActions.size()) << context;
        for (std::size_t a = 0; a < read.onlineActions.size(); ++a) {
            EXPECT_EQ(read.onlineActions[a].ActionID, expected.onlineActions[a].ActionID) << context;
            EXPECT_EQ(read.onlineActions[a].ActionData, expected.onlineActions[a].ActionData) << context;
        }
    };
    for (const std::string& tick : cases) {
        for (bool fullRotation : {false, true}) {
            const std::optional<Tick> expected = ReadStepByStep(tick, fullRotation);
            Tick alone;
            ASSERT_EQ(TickCodec::DecodeTick(tick, fullRotation, alone), expected.has_value()) << tick;
            if (expected) expectSame(alone, *expected, tick);
            for (const std::string& list : {tick + "/" + sound, sound + "/" + tick + "/" + sound, sound + "/" + tick}) {
                const std::vector<Tick> read = TickCodec::LoadTicksData(list, fullRotation);
                // None of the cases holds a "/", so the separators number exactly as many as the
                // sound ticks: one when the case stands first or last, two when it stands between.
                const std::size_t soundOnes = static_cast<std::size_t>(std::count(list.begin(), list.end(), '/'));
                ASSERT_EQ(read.size(), soundOnes + (expected ? 1 : 0)) << list;
                // The place of the tick under test: behind a sound one it is 1, at the front 0.
                const std::size_t at = list.starts_with(sound) ? 1 : 0;
                if (expected) expectSame(read[at], *expected, list);
                const std::optional<Tick> soundTick = ReadStepByStep(sound, fullRotation);
                // Finds a sound tick to compare. It is at 1 only when the tested tick was read and
                // stands first; if that tick was unreadable, the sound one moves to 0.
                expectSame(read[expected && at == 0 ? 1 : 0], *soundTick, list);
            }
        }
    }
}

// The same ticks to the bit.
void ExpectSameTicks(const std::vector<Tick>& read, const std::vector<Tick>& expected, const std::string& context) {
    ASSERT_EQ(read.size(), expected.size()) << context;
    // The raw bytes are compared because == calls 0 and -0 equal, and a quick reading could
    // produce the wrong one of them.
    auto bits = [](const auto& value) {
        std::array<unsigned char, sizeof value> raw;
        std::memcpy(raw.data(), &value, sizeof value);
        return raw;
    };
    for (std::size_t k = 0; k < read.size(); ++k) {
        ASSERT_EQ(read[k].tickID, expected[k].tickID) << context;
        ASSERT_EQ(bits(read[k].Position), bits(expected[k].Position)) << context << " tick " << k;
        ASSERT_EQ(bits(read[k].Rotation), bits(expected[k].Rotation)) << context << " tick " << k;
        ASSERT_EQ(bits(read[k].Velocity), bits(expected[k].Velocity)) << context << " tick " << k;
        ASSERT_EQ(bits(read[k].AngularVelocity), bits(expected[k].AngularVelocity)) << context << " tick " << k;
        ASSERT_EQ(read[k].IsTeleport, expected[k].IsTeleport) << context;
        ASSERT_EQ(read[k].onlineActions.size(), expected[k].onlineActions.size()) << context;
        for (std::size_t a = 0; a < read[k].onlineActions.size(); ++a) {
            ASSERT_EQ(read[k].onlineActions[a].ActionID, expected[k].onlineActions[a].ActionID) << context;
            ASSERT_EQ(read[k].onlineActions[a].ActionData, expected[k].onlineActions[a].ActionData) << context;
        }
    }
}

// The same bits and the same log lines for a list read as a whole as for its ticks read one
// after the other.
void ExpectReadAsByTicks(TestWorld& w, const std::string& list, bool fullRotation) {
    // The log is cleared before each of the two readings, so the lines compared belong to one
    // reading each. They are compared ahead of the ticks because a failure there already names the
    // text.
    w.log->Clear();
    const std::vector<Tick> read = TickCodec::LoadTicksData(list, fullRotation);
    const std::vector<std::string> lines = w.log->Texts();
    w.log->Clear();
    const std::vector<Tick> expected = TickCodec::LoadTicksDataByTicks(list, fullRotation);
    // The text is cut to 300 characters here since the lists can be several thousand long.
    const std::string context = "\"" + list.substr(0, 300) + "\" " + (fullRotation ? "full" : "yaw");
    ASSERT_EQ(lines, w.log->Texts()) << context;
    ExpectSameTicks(read, expected, context);
}

// Written lists of every length the game sends and past the size read as a whole (4 KB), with
// actions, angles outside a turn and numbers of 8 and 9 bytes; and lists of sound ticks broken
// at one place each: a sign, a byte, an empty or doubled piece, a zero byte.
TEST(TickReader, AListReadAsAWholeReadsAsItsTicksOneByOne) {
    TestWorld w;
    std::mt19937 random(41);
    std::uniform_int_distribution<int> number(-99999999, 99999999);
    std::uniform_int_distribution<int> small(-999, 36999);
    std::uniform_int_distribution<int> kind(0, 9);
    auto soundTick = [&](int id) {
        std::string tick = std::to_string(id);
        // About one tick in five has a single angle, so five numbers before the "_" are mixed into
        // lists of mostly seven.
        const int angles = kind(random) < 2 ? 1 : 3;
        // Positions run up to eight digits, nine characters with a minus. The angles reach from
        // -999 to 36999, past both ends of the range 0 to 35999 that the writer stays in.
        for (int i = 0; i < 3 + angles; ++i) tick += "|" + std::to_string(i < 3 ? number(random) : small(random));
        tick += "_";
        for (int i = 0; i < 6; ++i) tick += (i ? "|" : "") + std::to_string(kind(random) < 8 ? small(random) : number(random));
        tick += "&";
        // Three ticks in ten get actions: a plain one; a teleport and an action followed by a
        // second "&", whose rest is not read; and two whose ids are no 16-bit numbers, which adds
        // a log line.
        switch (kind(random)) {
            case 0: tick += "4|80 100"; break;
            case 1: tick += "1|*2|3&9|9"; break;
            case 2: tick += "x|1*" + std::string(9, '2') + "|y"; break;
            default: break;
        }
        return tick;
    };
    // The counts gather around 64, the number of ticks a list is read up to.
    for (int count : {1, 2, 12, 30, 63, 64, 65, 70, 100}) {
        for (int round = 0; round < 6; ++round) {
            std::vector<std::string> ticks;
            for (int i = 0; i < count; ++i) ticks.push_back(soundTick(500 + i));
            std::string list = text::Join(ticks, "/");
            for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, list, fullRotation);
            // one fault, somewhere
            const std::string faults[] = {"+", "-", "--", "x", "|", "_", "&", "/", "//", std::string(1, '\0'), "0", ""};
            std::uniform_int_distribution<std::size_t> at(0, list.size());
            // Even counts go through the faults at even places and odd counts through those at odd
            // ones: count 1 takes 1, 3, 5, 7, 9 and 11 in its six rounds, count 2 takes 2 to 10
            // and then 0. The place may also be the very end of the list, and the empty fault
            // leaves the list sound.
            list.insert(at(random), faults[static_cast<std::size_t>(round * 2 + count) % std::size(faults)]);
            for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, list, fullRotation);
        }
    }
    // as large as read as a whole, and one byte more
    std::string list = soundTick(1);
    while (list.size() < 4096) list += "/" + soundTick(2);
    // The cuts usually fall inside a tick, so the last one is incomplete. The third text has the
    // same 4096 bytes with an empty piece in front, which shifts every tick by one byte.
    for (const std::string& cut : {list.substr(0, 4096), list.substr(0, 4097), "/" + list.substr(0, 4095)}) {
        for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, cut, fullRotation);
    }
    for (const std::string& odd : {std::string(), std::string("/"), std::string("5"), std::string("5/"),
                                   std::string("1|2|3|4|5_1|2|3|4|5|6"), std::string("1|2|3|4|5|6|7_1|2|3|4|5|6&/")}) {
        for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, odd, fullRotation);
    }
    // a list that is no text at all
    w.log->Clear();
    // A default string_view has no data pointer behind it, which is a case of its own beside the
    // empty string above.
    EXPECT_TRUE(TickCodec::LoadTicksData(std::string_view(), true).empty());
    EXPECT_TRUE(w.log->Texts().empty());
}

// The text with its byte `at` replaced by each of `replacements`, one of `insertions` put
// before it, dropped or doubled.
std::vector<std::string> BrokenAt(const std::string& textValue, std::size_t at,
                                  std::initializer_list<char> replacements, std::initializer_list<char> insertions) {
    // Needs at < textValue.size(). For "abc" at 1 the last two results are "ac" and "abbc". A
    // replacement equal to the byte already there gives the text back unchanged, which is harmless
    // since the callers compare two readings.
    std::vector<std::string> broken;
    for (char c : replacements) {
        std::string replaced = textValue;
        replaced[at] = c;
        broken.push_back(replaced);
    }
    for (char c : insertions) {
        std::string inserted = textValue;
        inserted.insert(at, 1, c);
        broken.push_back(inserted);
    }
    broken.push_back(textValue.substr(0, at) + textValue.substr(at + 1));
    broken.push_back(textValue.substr(0, at + 1) + textValue.substr(at));
    return broken;
}

// Ticks as the writer writes them, short and long (around 64 bytes, where a tick stops being
// read from the masks of its bytes), full and yaw-only, with and without actions; then each
// byte of the list replaced, dropped or doubled, or a separator, sign, digit or zero byte put
// before it.
TEST(TickReader, WrittenTicksBrokenAtEveryByteReadAsTheirTicksOneByOne) {
    TestWorld w;
    std::mt19937 random(7);
    // a number of `count` digits, its first no zero; with a "-" now and then
    auto number = [&](int count, bool sign) {
        std::uniform_int_distribution<int> digit(0, 9);
        // 1 + digit % 9 lies between 1 and 9: a drawn 9 wraps to 0 and gives 1. So no number
        // starts with a zero, as in written ticks.
        std::string n = (sign && random() % 3 == 0 ? "-" : "") + std::to_string(1 + digit(random) % 9);
        for (int k = 1; k < count; ++k) n += static_cast<char>('0' + digit(random));
        return n;
    };
    std::vector<std::string> ticks;
    for (int i = 0; i < 6; ++i) {
        // short numbers, and one of up to 8 digits somewhere
        const int most = 2 + i % 3;
        // The 13 places are the id, three of the position, three angles and six velocities. A
        // yaw-only tick has no places 5 and 6, so it may come out without a long number.
        const int longOne = static_cast<int>(random() % 13);
        const int angles = i % 4 == 3 ? 1 : 3;
        auto count = [&](int k) { return k == longOne ? 6 + i % 3 : 1 + static_cast<int>(random() % most); };
        std::string tick = number(count(0), false);
        for (int k = 1; k < 4; ++k) tick += "|" + number(count(k), true);
        // Angles are capped at five digits, the most that hundredths below 36000 can take, even
        // when the long number falls on one.
        for (int k = 4; k < 4 + angles; ++k) tick += "|" + number(std::min(count(k), 5), false);
        tick += "_";
        for (int k = 7; k < 13; ++k) tick += (k > 7 ? "|" : "") + number(count(k), true);
        tick += "&";
        if (i % 3 == 1) tick += "4|80 100*1|";
        // The second "&" ends the actions, so the "9" behind it must be ignored by both readings.
        if (i % 5 == 2) tick += "2|*5|3&9";
        ticks.push_back(tick);
    }
    const std::string list = text::Join(ticks, "/");
    for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, list, fullRotation);
    for (std::size_t at = 0; at < list.size(); ++at) {
        // Eight replacements, four insertions, one byte dropped and one doubled make 14 texts per
        // position, each read in both forms.
        for (const std::string& odd :
             BrokenAt(list, at, {'-', '+', '|', '_', '&', '/', '9', '\0'}, {'-', '|', '0', '\0'})) {
            for (bool fullRotation : {false, true}) ExpectReadAsByTicks(w, odd, fullRotation);
        }
    }
}

TEST(TickReader, ATickListSkipsItsMalformedTicksWithOneLine) {
    TestWorld w;
    const std::vector<Tick> ticks =
        TickCodec::LoadTicksData("1|0|0|0|0_&/||||/2|0|0|0|0_&/&&&&/x/3|0|0|0|0_&1|/4|z|0|0|0_&", false);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].tickID, 1);
    EXPECT_EQ(ticks[1].tickID, 2);
    EXPECT_EQ(ticks[2].tickID, 3);
    EXPECT_TRUE(ticks[2].IsTeleport);
    EXPECT_EQ(w.log->Texts(), std::vector<std::string>{"Ticks skipped, not decimal integers: 3 first:||||"});
}

TEST(TickReader, OfThousandsOfTicksOnlyTheNewestAreRead) {
    TestWorld w;
    std::string list;
    for (int i = 1; i <= 5000; ++i) list += std::to_string(i) + "|0|0|0|0_&/";
    // The last "/" would leave an empty piece behind it, which would count as the 5001st and push
    // out one of the newest ticks.
    list.pop_back();
    const std::vector<Tick> ticks = TickCodec::LoadTicksData(list, false);
    ASSERT_EQ(ticks.size(), TickCodec::MAX_TICKS);
    // With a limit of 64 the first tick read is 5000 - 64 + 1 = 4937.
    EXPECT_EQ(ticks.front().tickID, 5000 - static_cast<int>(TickCodec::MAX_TICKS) + 1);
    EXPECT_EQ(ticks.back().tickID, 5000);
    EXPECT_EQ(w.log->Texts(), std::vector<std::string>{"Tick list too long: 5000 ticks, the newest 64 are read"});

    w.log->Clear();
    // 100000 separators enclose 100001 empty pieces: all of them count towards the length although
    // none can be a tick.
    EXPECT_TRUE(TickCodec::LoadTicksData(std::string(100000, '/'), false).empty());
    EXPECT_EQ(w.log->Count("Tick list too long: 100001 ticks, the newest 64 are read"), 1);
}

// At the limit: 64 pieces are read whole; with one more the oldest goes unread, and so does
// what is wrong with it.
TEST(TickReader, TheOldestPieceBeyondTheLimitIsDroppedWithWhatIsWrongWithIt) {
    TestWorld w;
    for (std::size_t count : {TickCodec::MAX_TICKS, TickCodec::MAX_TICKS + 1}) {
        w.log->Clear();
        std::string list = "x|0|0|0|0_&";  // malformed, and the oldest
        for (std::size_t i = 2; i <= count; ++i) list += "/" + std::to_string(i) + "|0|0|0|0_&";
        const std::vector<Tick> ticks = TickCodec::LoadTicksData(list, false);
        // Both rounds give count - 1 ticks for different reasons. With 64 the oldest piece is
        // read, found malformed and logged; with 65 it is dropped unread, and the log speaks of
        // the length alone.
        ASSERT_EQ(ticks.size(), count - 1) << count;
        EXPECT_EQ(ticks.front().tickID, 2) << count;
        EXPECT_EQ(ticks.back().tickID, static_cast<int>(count)) << count;
        const std::vector<std::string> expected =
            count > TickCodec::MAX_TICKS
                ? std::vector<std::string>{"Tick list too long: 65 ticks, the newest 64 are read"}
                : std::vector<std::string>{"Ticks skipped, not decimal integers: 1 first:x|0|0|0|0_&"};
        EXPECT_EQ(w.log->Texts(), expected) << count;
    }
}

TEST(TickReader, ErrorLinesQuoteABoundedExcerpt) {
    TestWorld w;
    const std::string huge = "1|" + std::string(100000, '9') + "|0|0|0_&";
    EXPECT_FALSE(TickCodec::LoadTickData(huge, false));
    ASSERT_EQ(w.log->Texts().size(), 1u);
    EXPECT_LT(w.log->Texts()[0].size(), 200u);
    // A cut never splits a character.
    const std::string cyrillic = std::string(63, 'x') + "\xD0\x81\xD0\x81";
    EXPECT_EQ(TickCodec::Excerpt(cyrillic), std::string(63, 'x'));
}

TEST(Reports, AReportWithoutARoomChangeEndsWithThePartSeparator) {
    // The second "%" stands even when nothing follows it, so a reader can take the text behind the
    // last "%" as the change, empty or not.
    EXPECT_EQ(TickCodec::Report("maks|3|-1|2", "1|0|0|0|0_&/2|0|0|0|0_&", ""), "maks|3|-1|2%1|0|0|0|0_&/2|0|0|0|0_&%");
    EXPECT_EQ(TickCodec::Report("maks|3|-1|2", "1|0|0|0|0_&", "door|open"), "maks|3|-1|2%1|0|0|0|0_&%door|open");
}

struct RoomDataCase {
    const char* payload;
    // No value means the payload has no "^", whereas an empty text means a "^" with nothing before
    // it. The two differ, because only the first says nothing about the room state.
    std::optional<std::string> roomState;
    const char* players;
};

TEST(RoomDataTexts, TheRoomStatePartStandsBeforeTheCaret) {
    const RoomDataCase cases[] = {
        {"1%a|0|-1|2%t", std::nullopt, "1%a|0|-1|2%t"},
        {"door|open&light|on^1%a|0|-1|2%t#2%b|1|-1|2%u", "door|open&light|on", "1%a|0|-1|2%t#2%b|1|-1|2%u"},
        {"^1%a|0|-1|2%t", "", "1%a|0|-1|2%t"},
        {"s|1^players^ignored", "s|1", "players"},
        {"", std::nullopt, ""},
    };
    for (const RoomDataCase& c : cases) {
        const TickCodec::RoomData data = TickCodec::SplitRoomData(c.payload);
        EXPECT_EQ(data.roomState ? std::optional<std::string>(std::string(*data.roomState)) : std::nullopt, c.roomState)
            << c.payload;
        EXPECT_EQ(data.players, c.players) << c.payload;
    }
}

TEST(RoomDataTexts, AnEntryNeedsThreePartsForItsNickname) {
    EXPECT_EQ(TickCodec::EntryNickname("12%maks|3|-1|2%1|0|0|0|0_&%more"), "maks");
    // The nickname is there, but without a second "%" the entry has no tick part and counts as
    // having no name. In the next line the part exists and is empty, which is enough.
    EXPECT_EQ(TickCodec::EntryNickname("12%maks|3|-1|2"), "");
    EXPECT_EQ(TickCodec::EntryNickname("12%maks%"), "maks");
    EXPECT_EQ(TickCodec::EntryNickname("12%%t"), "");
    // What follows the third "%" belongs to none of the three parts and is dropped.
    const std::optional<TickCodec::PlayerEntry> entry = TickCodec::ReadEntry("12%maks|3|-1|2%t1/t2%x");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->userID, "12");
    EXPECT_EQ(entry->profile, "maks|3|-1|2");
    EXPECT_EQ(entry->ticks, "t1/t2");
}

TEST(RoomDataTexts, AProfileIsReadAsNicknameAndSixteenBitNumbers) {
    const TickCodec::Profile full = TickCodec::ReadProfile("maks|3|-1|2");
    EXPECT_EQ(full.NickName, "maks");
    EXPECT_EQ(full.skinID, 3);
    EXPECT_EQ(full.petID, -1);
    EXPECT_EQ(full.PlatfromID, 2);
    // A field that is out of range, no number or missing stays without a value, so it cannot be
    // mistaken for 0 or -1. 40000 is too large for 16 bits, "x" is no number and the last field is
    // absent.
    const TickCodec::Profile shortOne = TickCodec::ReadProfile("maks|40000|x");
    EXPECT_FALSE(shortOne.skinID);
    EXPECT_FALSE(shortOne.petID);
    EXPECT_FALSE(shortOne.PlatfromID);
}

// Splitting at "#" and ReadEntry, with each entry's ticks read one by one: what reading an
// answer's entries in one pass gives, the same views into the text, ticks to the bit and log
// lines.
void ExpectEntriesAsSplit(TestWorld& w, const std::string& players, bool fullRotation) {
    const std::string context = "\"" + players.substr(0, 200) + "\" " + (fullRotation ? "full" : "yaw");
    // The views point into players, which therefore has to outlive this list; that is also what
    // allows the comparison by address below.
    struct Expected {
        std::string_view entry;
        std::optional<TickCodec::PlayerEntry> parts;
        std::vector<Tick> ticks;
        std::vector<std::string> lines;
    };
    std::vector<Expected> expected;
    text::PieceReader pieces(players, TickCodec::PLAYERS_SPLIT);
    std::string_view piece;
    while (pieces.Next(piece)) {
        Expected e{piece, TickCodec::ReadEntry(piece), {}, {}};
        // Cleared for each entry, so the lines kept with it are its own and a line logged under
        // the wrong entry is noticed.
        w.log->Clear();
        if (e.parts) e.ticks = TickCodec::LoadTicksDataByTicks(e.parts->ticks, fullRotation);
        e.lines = w.log->Texts();
        expected.push_back(std::move(e));
    }
    // Address and length must both agree. An equal text elsewhere in the answer, such as a second
    // player with the same profile, would not do.
    auto same = [](std::string_view a, std::string_view b) { return a.data() == b.data() && a.size() == b.size(); };
    auto expectParts = [&](const std::optional<TickCodec::PlayerEntry>& parts, const Expected& e, std::size_t k) {
        ASSERT_EQ(parts.has_value(), e.parts.has_value()) << context << " entry " << k;
        if (!parts) return;
        EXPECT_TRUE(same(parts->userID, e.parts->userID)) << context << " entry " << k;
        EXPECT_TRUE(same(parts->profile, e.parts->profile)) << context << " entry " << k;
        EXPECT_TRUE(same(parts->ticks, e.parts->ticks)) << context << " entry " << k;
    };

    // Three readers walk the same text side by side: one for the parts alone, one that also reads
    // the ticks in the same call, and one that goes in steps. All must deliver the entries in the
    // same order.
    TickCodec::EntryReader entries(players);
    TickCodec::EntryReader withTicks(players);
    // in two steps, the ticks read of every other entry and skipped of the rest
    TickCodec::EntryReader inSteps(players);
    std::string_view entry;
    std::optional<TickCodec::PlayerEntry> parts;
    // what an earlier entry left must not stay
    std::vector<Tick> ticks(3);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        w.log->Clear();
        ASSERT_TRUE(inSteps.Head(entry, parts)) << context << " entry " << k;
        if (parts) {
            // Asked between Head and the reading of the ticks, and it must already agree with the
            // full length of the entry.
            EXPECT_EQ(inSteps.EntryShorterThan(8), expected[k].entry.size() < 8) << context << " entry " << k;
            if (k % 2 == 0) {
                inSteps.ReadTicks(entry, *parts, fullRotation, ticks);
                EXPECT_EQ(w.log->Texts(), expected[k].lines) << context << " entry " << k;
                ExpectSameTicks(ticks, expected[k].ticks, context + " entry " + std::to_string(k) + " in steps");
            } else {
                // Skipping must log nothing, even if the ticks are malformed, and must leave the
                // reader at the right start for the next entry.
                inSteps.SkipTicks(entry, *parts);
                EXPECT_TRUE(w.log->Texts().empty()) << context << " entry " << k;
            }
        }
        // Compared only now, after the ticks were read or skipped, and not after Head alone. An
        // entry without its three parts gets neither call, and the reader still has to find the
        // next one.
        EXPECT_TRUE(same(entry, expected[k].entry)) << context << " entry " << k;
        expectParts(parts, expected[k], k);

        ASSERT_TRUE(entries.Next(entry, parts)) << context << " entry " << k;
        EXPECT_TRUE(same(entry, expected[k].entry)) << context << " entry " << k;
        expectParts(parts, expected[k], k);

        w.log->Clear();
        // For an entry without its three parts an empty tick list is expected here, although the
        // vector still holds what the entry before it left.
        ASSERT_TRUE(withTicks.Next(entry, parts, fullRotation, ticks)) << context << " entry " << k;
        EXPECT_EQ(w.log->Texts(), expected[k].lines) << context << " entry " << k;
        EXPECT_TRUE(same(entry, expected[k].entry)) << context << " entry " << k;
        expectParts(parts, expected[k], k);
        ExpectSameTicks(ticks, expected[k].ticks, context + " entry " + std::to_string(k));
    }
    // All three must end together: an extra empty entry after the last one would show here.
    EXPECT_FALSE(entries.Next(entry, parts)) << context;
    EXPECT_FALSE(withTicks.Next(entry, parts, fullRotation, ticks)) << context;
    EXPECT_FALSE(inSteps.Head(entry, parts)) << context;
}

// A tick as the writer writes it, of a car somewhere in the city.
std::string WrittenTick(std::mt19937& random, int id, bool fullRotation, bool withAction) {
    std::uniform_real_distribution<float> place(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::uniform_real_distribution<float> speed(-40.0f, 40.0f);
    // The height is a thirtieth of the other two coordinates, within 100 either way, and below two
    // angles are kept under 45, so the numbers have the lengths that a driving car would give.
    const engine::Vector3 position{place(random), place(random) / 30, place(random)};
    const engine::Quaternion rotation = engine::Euler(angle(random) / 8, angle(random), angle(random) / 8);
    const std::string velocity = TickCodec::VelocityText({speed(random), speed(random) / 10, speed(random)},
                                                         {speed(random) / 20, speed(random) / 20, speed(random) / 20});
    std::vector<std::string> actions;
    if (withAction) actions.push_back(TickCodec::CreateNewAction(4, "80 100"));
    return TickCodec::SingleTick(id, TickCodec::TransformText(position, rotation, fullRotation, velocity), actions);
}

std::string WrittenTicks(std::mt19937& random, int count, bool fullRotation) {
    std::vector<std::string> ticks;
    // The sixth tick of each dozen carries an action, so a list of 12 has exactly one and plain
    // ticks stand on both sides of it. A count of 0 gives an empty text.
    for (int i = 0; i < count; ++i) ticks.push_back(WrittenTick(random, 500 + i, fullRotation, i % 12 == 5));
    return text::Join(ticks, "/");
}

// Answers as the server passes them on: 1 to 50 players, lists of no tick to past the limit
// (first, inside and last), ids and profiles so short that the ticks start the text, ticks
// that end at the text's end, "&" just before the next entry, parts after the ticks.
TEST(RoomDataEntries, WrittenAnswersReadInOnePassAsSplitEntriesDo) {
    TestWorld w;
    std::mt19937 random(5);
    // Answers are written in the yaw-only and in the full form, and each is read both ways, so the
    // reader's setting and the text disagree half the time.
    for (bool written : {false, true}) {
        for (int players : {1, 2, 50}) {
            std::vector<std::string> entries;
            for (int p = 0; p < players; ++p) {
                entries.push_back(std::to_string(1000 + p) + "%player" + std::to_string(p) + "|" +
                                  std::to_string(p % 7) + "|-1|2%" + WrittenTicks(random, 12, written));
            }
            ExpectEntriesAsSplit(w, text::Join(entries, "#"), true);
            ExpectEntriesAsSplit(w, text::Join(entries, "#"), false);
        }
    }
    // 0 gives an empty tick part, 63 to 65 lie around the limit of 64, and 70 makes the reader
    // drop several of the oldest ticks inside an answer.
    for (int count : {0, 1, 2, 63, 64, 65, 70}) {
        // The same ticks are placed first, inside and last among other entries, so that a reading
        // which runs too far would take in a neighbour's "%" or "#".
        const std::string ticks = WrittenTicks(random, count, true);
        const std::string others = "7%b|1|-1|2%" + WrittenTicks(random, 3, true);
        for (const std::string& players :
             {"%%" + ticks, "1%a%" + ticks + "#" + others, others + "#1%a|0%" + ticks,
              others + "#1%a%" + ticks + "#" + others,
              "1%a%" + ticks + "%more%parts#" + others, "1%a%" + ticks + "&#" + others, "1%a%" + ticks + "&%x",
              "1%a%" + ticks + "/#" + others, "1%a%" + ticks + "&", others + "#1%a%" + ticks + "/",
              others + "#1%a%" + ticks + "&4|80 100%x#" + others, others + "#1%a%" + ticks + "&4|80 100#" + others}) {
            for (bool fullRotation : {false, true}) ExpectEntriesAsSplit(w, players, fullRotation);
        }
    }
    // Besides bare separators these hold ticks that break off at the end of the text: without "&",
    // with it, and with an action behind it.
    for (std::string_view odd : {"", "#", "##", "%", "%%", "%%%", "%%#%%", "a%b", "a%b%", "a%b%#", "a%b#c%d%",
                                 "1%p%t%x%y#2%q%u", "1%p%1|2|3|4|5_1|2|3|4|5|6", "1%p%1|2|3|4|5_1|2|3|4|5|6&",
                                 "1%p%1|2|3|4|5_1|2|3|4|5|6&4|80 100", "1%p%1|2|3|4|5|6|7_&#"}) {
        for (bool fullRotation : {false, true}) ExpectEntriesAsSplit(w, std::string(odd), fullRotation);
    }
    // no separator for longer than a window, and nothing but zero bytes
    for (bool fullRotation : {false, true}) {
        // Both entries have ticks that cannot be read or no parts at all. The second text must be
        // handled by its length, since it is 300 zero bytes long.
        ExpectEntriesAsSplit(w, "1%a%" + std::string(200, '5'), fullRotation);
        ExpectEntriesAsSplit(w, std::string(300, '\0'), fullRotation);
    }
}

// A small answer of sound entries broken at each byte: replaced by a separator, sign, digit or
// zero byte, one of those put before it, dropped or doubled.
TEST(RoomDataEntries, AnswersBrokenAtEveryByteReadInOnePassAsSplitEntriesDo) {
    TestWorld w;
    std::mt19937 random(11);
    // Three entries of different shape: two full ticks, the second with an action; a yaw-only tick
    // beside a full one; and a single tick after the shortest of profiles. Breaking a byte can
    // join two entries, split one or move a part into its neighbour.
    const std::string players = "1%a|0|-1|2%" + WrittenTick(random, 1, true, false) + "/" +
                                WrittenTick(random, 2, true, true) + "#22%bb|3|-1|2%" +
                                WrittenTick(random, 3, false, false) + "/" + WrittenTick(random, 4, true, false) +
                                "#3%c%" + WrittenTick(random, 5, true, false);
    for (bool fullRotation : {false, true}) ExpectEntriesAsSplit(w, players, fullRotation);
    for (std::size_t at = 0; at < players.size(); ++at) {
        // Nine replacements, four insertions, one byte dropped and one doubled: 15 texts for each
        // position. A "#" or "%" put into a tick matters most, because it changes where the entry
        // or its tick part ends.
        for (const std::string& odd :
             BrokenAt(players, at, {'#', '%', '/', '&', '|', '_', '-', '0', '\0'}, {'#', '%', '/', '-'})) {
            for (bool fullRotation : {false, true}) ExpectEntriesAsSplit(w, odd, fullRotation);
        }
    }
}

// Each field after the nickname reads as ParseInt16 reads its piece, whatever stands in it.
TEST(RoomDataTexts, AProfileReadsEachFieldAsItsPieceAlone) {
    auto expectAsPieces = [](const std::string& profile) {
        const std::vector<std::string> pieces = text::Split(profile, '|');
        // A piece that is not there gives no value, the same as one that cannot be parsed, so
        // profiles cut short need no rule of their own.
        auto field = [&](std::size_t k) {
            return k < pieces.size() ? text::ParseInt16(pieces[k]) : std::optional<std::int16_t>();
        };
        const TickCodec::Profile read = TickCodec::ReadProfile(profile);
        // Split returns one piece even for an empty profile, so the first piece can be read for
        // all of them, and the nickname is then empty.
        EXPECT_EQ(read.NickName, pieces[0]) << profile;
        EXPECT_EQ(read.skinID, field(1)) << profile;
        EXPECT_EQ(read.petID, field(2)) << profile;
        EXPECT_EQ(read.PlatfromID, field(3)) << profile;
    };
    // The edges of the 16-bit range and one step beyond, leading zeros in any number, signs alone
    // or doubled, blanks, a zero byte and a character outside ASCII.
    const std::string fields[] = {"", "0", "7", "-1", "+2", "-0", "007", "32767", "32768", "-32768", "-32769",
                                  "99999999999", "000000000000032767", "+", "-", "+-1", "--1", "1-", "1 ", " 1",
                                  "x", "1x", std::string(1, '\0'), "\xD0\x81"};
    for (const std::string& a : fields) {
        for (const std::string& b : {std::string("3"), std::string("-40000"), std::string()}) {
            expectAsPieces("maks|" + a);
            expectAsPieces("maks|" + a + "|" + b);
            expectAsPieces("maks|" + b + "|" + a + "|" + b);
            expectAsPieces("maks|" + b + "|" + b + "|" + a);
            // The fifth piece repeats the value under test where no field reads it, so a wrong
            // count of the separators would show in PlatfromID or be ignored as it should.
            expectAsPieces("maks|" + b + "|" + b + "|" + a + "|" + a);
        }
    }
    for (const std::string_view odd : {"", "maks", "|", "||||", "maks|", "\xD0\x81|1|2|3"}) expectAsPieces(std::string(odd));
}

}  // namespace

/*
 * Checks how ticks received in batches are buffered and played back as the movement of a remote
 * car. LoadTicksArray appends a batch, drops what has been played or is already buffered, or
 * restarts playback when the gap is too large; the frames then take ticks off the buffer one by
 * one as the target to approach. The tests follow `to`, `from`, `selfTickID` and the buffered ids
 * through this. `selfTickID` is the last tick reached and trails the target by one in an unbroken
 * sequence. The first frame matters, because it reads the tick period and resets the target.
 */
#include "remote/interpolator_base.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "remote/interpolator_scene.h"

namespace {

using namespace interpolator_scene;

struct Playback : ::testing::Test, InterpolatorScene<InterpolatorTransfrom> {
    // Runs the first frame, then loads `ticks`.
    void StartWith(std::vector<Tick> ticks) {
        // The first frame must come before the ticks, since it puts the target back on the model's
        // pose and would undo the restart made by the batch.
        world.Step(1.0 / 60);
        interpolator->LoadTicksArray(std::move(ticks));
    }
};

// Both ends are included: Range(500, 511) holds 12 ids.
std::vector<int> Range(int first, int last) {
    std::vector<int> ids(static_cast<std::size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    return ids;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The period is reportingDelay / transformTicks, stretched by 1.2 while fewer than 3 ticks are
// buffered: 2 / 12 is 1/6 s, or 0.2 s when slowed. `frames` is the number of frames needed to
// cover it, so 0.24 s at 1/60 s per frame takes 15 frames, not 14.4.
struct TimingCase {
    float reportingDelay;
    int transformTicks;
    int batchSize;  // 2 keeps the buffer below 3 while the next tick is approached
    double frame;
    int frames;
};
const TimingCase kTimings[] = {
    {2, 12, 12, 1.0 / 60, 10},  // 1/6 s of real time
    {2, 12, 2, 1.0 / 60, 12},   // low buffer: 0.2 s
    {2, 12, 12, 0.03, 6},       // the first frame past 1/6 s: 0.18 s
    {2, 12, 2, 0.03, 7},        // the first frame past 0.2 s: 0.21 s
    {0.4f, 2, 12, 1.0 / 60, 15},  // fewer than 3 ticks per report always play slowed: 0.24 s
    // periods of whole frames, where the float sum of the frame times falls a hair short
    {2, 12, 2, 0.02, 10},
    {2, 12, 2, 1.0 / 90, 18},
};

TEST(InterpolatorTiming, TheTargetChangesOnceATickPeriodOfRealTimeHasPassedSlowerWhileTheBufferIsLow) {
    for (const TimingCase& c : kTimings) {
        SCOPED_TRACE(::testing::Message() << c.reportingDelay << "/" << c.transformTicks << " batch " << c.batchSize
                                          << " frame " << c.frame);
        InterpolatorScene<InterpolatorTransfrom> scene;
        scene.world.MakeCurrent();
        // Both settings have to be in place before the step below, as the period is computed on
        // the first frame and kept.
        NetworkSettings::ReportingDelay = c.reportingDelay;
        NetworkSettings::TransformTicks = c.transformTicks;
        scene.world.Step(c.frame);
        scene.interpolator->LoadTicksArray(Batch(500, 500 + c.batchSize - 1));
        // the restart's target is taken off the buffer at its first advance; count from there
        ASSERT_GT(scene.FramesToNextAdvance(c.frame), 0);
        EXPECT_EQ(scene.interpolator->to.tickID, 500);
        EXPECT_EQ(scene.FramesToNextAdvance(c.frame), c.frames);
        EXPECT_EQ(scene.interpolator->to.tickID, 501);
        // Tick 500 counts as reached at the moment 501 becomes the target.
        EXPECT_EQ(scene.interpolator->selfTickID, 500);
    }
}

struct PeriodCase {
    float reportingDelay;
    int transformTicks;
    float period;
};
// A tick count of 0 or below makes the whole delay one period, which avoids a division by zero or
// a negative time. Short periods stop at 0.01 s: 2 / 500 would be 0.004.
const PeriodCase kPeriods[] = {
    {2, 12, 2.0f / 12}, {0.5f, 10, 0.05f}, {2, 0, 2}, {2, -3, 2}, {2, 200, 0.01f}, {2, 500, 0.01f},
};

TEST(InterpolatorTiming, TheTickPeriodIsTakenOnceOnTheFirstFrame) {
    for (const PeriodCase& c : kPeriods) {
        SCOPED_TRACE(::testing::Message() << c.reportingDelay << "/" << c.transformTicks);
        InterpolatorScene<InterpolatorTransfrom> scene;
        scene.world.MakeCurrent();
        NetworkSettings::ReportingDelay = c.reportingDelay;
        NetworkSettings::TransformTicks = c.transformTicks;
        scene.world.Step(1.0 / 60);
        EXPECT_FLOAT_EQ(scene.interpolator->timeToReachTarget, c.period);
        // A period computed again would now be 10 s divided by the tick count, far from the
        // expected value.
        NetworkSettings::ReportingDelay = 10;
        scene.world.Step(1.0 / 60);
        EXPECT_FLOAT_EQ(scene.interpolator->timeToReachTarget, c.period);
    }
}

TEST_F(Playback, TheFirstBatchRestartsPlaybackAtItsFirstTick) {
    model->transform().SetPosition({3, 4, 5});
    world.Step(1.0 / 60);
    // Before any tick has arrived, both ends of the movement carry the placeholder id -100.
    EXPECT_EQ(interpolator->to.tickID, -100);
    EXPECT_EQ(interpolator->from.tickID, -100);
    const float elapsed = interpolator->timeElapsed;
    ASSERT_GT(elapsed, 0);

    interpolator->LoadTicksArray(Batch(500, 511));
    EXPECT_EQ(interpolator->to.tickID, 500);
    // One below the first tick, so that tick 500 still counts as not yet played.
    EXPECT_EQ(interpolator->selfTickID, 499);
    // The restart copies its target without taking it off the buffer; 500 leaves at the first
    // advance.
    EXPECT_EQ(BufferedIDs(), Range(500, 511));
    EXPECT_EQ(interpolator->from.tickID, 499);
    // The movement starts from where the model stands, so the car glides to the first tick instead
    // of jumping.
    EXPECT_EQ(interpolator->from.Position, engine::Vector3(3, 4, 5));
    // The restart leaves the time already counted toward the current period as it is.
    EXPECT_FLOAT_EQ(interpolator->timeElapsed, elapsed);
}

TEST_F(Playback, TheActionsOfTheTickARestartTargetsArePerformedOnce) {
    std::vector<Tick> ticks = Batch(500, 511);
    ticks[0].onlineActions.push_back(HealthAction());
    StartWith(std::move(ticks));
    EXPECT_EQ(Performed(), 0);  // not when the restart makes it the target
    ASSERT_GT(FramesToNextAdvance(1.0 / 60), 0);
    // Actions run when a tick is taken off the buffer, which happens once, and not when it is
    // merely copied as the target.
    EXPECT_EQ(Performed(), 1);
    world.RunFor(3);
    EXPECT_EQ(interpolator->selfTickID, 511);
    EXPECT_EQ(Performed(), 1);
}

TEST_F(Playback, ARepeatedBatchAddsNothing) {
    StartWith(Batch(500, 511));
    world.RunFor(0.5);  // a few ticks played, the rest still buffered
    // Makes sure that part of the batch has been played, so the repeat contains played, targeted
    // and buffered ticks at once.
    ASSERT_GT(interpolator->selfTickID, 500);
    const std::vector<int> before = BufferedIDs();
    const int target = interpolator->to.tickID;
    ASSERT_FALSE(before.empty());

    interpolator->LoadTicksArray(Batch(500, 511));
    EXPECT_EQ(BufferedIDs(), before);
    EXPECT_EQ(interpolator->to.tickID, target);
}

TEST_F(Playback, ABatchAlreadyPlayedIsIgnored) {
    StartWith(Batch(500, 503));
    world.RunFor(2);
    ASSERT_EQ(interpolator->selfTickID, 503);
    ASSERT_TRUE(interpolator->futureTransformUpdates.empty());

    interpolator->LoadTicksArray(Batch(500, 503));
    EXPECT_TRUE(interpolator->futureTransformUpdates.empty());
    // a batch reaching past the played ticks brings only the new ones, even into an empty
    // buffer: the played ones would move the car back and perform their actions again
    std::vector<Tick> overlapping = Batch(500, 505);
    // Index 1 is tick 501, which has been played, so its action must not run when the batch is
    // loaded again.
    overlapping[1].onlineActions.push_back(HealthAction());
    interpolator->LoadTicksArray(std::move(overlapping));
    EXPECT_EQ(BufferedIDs(), Range(504, 505));
    world.RunFor(1);
    EXPECT_EQ(Performed(), 0);
}

// The newest buffered tick is 511 and the limit is 36: a batch starting at 547 is appended, one
// starting at 548 restarts playback and discards the old buffer.
struct GapCase {
    int gap;  // first tick of the new batch minus the newest buffered one
    bool restarts;
};
const GapCase kGaps[] = {{1, false}, {10, false}, {36, false}, {37, true}, {40, true}};

TEST(InterpolatorGaps, ABatchCloseAfterTheNewestTickIsAppendedAFarOneRestartsPlayback) {
    for (const GapCase& c : kGaps) {
        SCOPED_TRACE(c.gap);
        InterpolatorScene<InterpolatorTransfrom> scene;
        scene.world.Step(1.0 / 60);
        scene.interpolator->LoadTicksArray(Batch(500, 511));
        ASSERT_GT(scene.FramesToNextAdvance(1.0 / 60), 0);
        const int first = 511 + c.gap;
        scene.interpolator->LoadTicksArray(Batch(first, first + 11));
        if (c.restarts) {
            EXPECT_EQ(scene.BufferedIDs(), Range(first, first + 11));
            EXPECT_EQ(scene.interpolator->to.tickID, first);
            EXPECT_EQ(scene.interpolator->selfTickID, first - 1);
            // Even after the restart, the start of the movement is numbered one below the new
            // target, as if the ticks between had been played.
            EXPECT_EQ(scene.interpolator->from.tickID, first - 1);
        } else {
            EXPECT_EQ(scene.BufferedIDs(), Join(Range(501, 511), Range(first, first + 11)));
            EXPECT_EQ(scene.interpolator->to.tickID, 500);
            EXPECT_EQ(scene.interpolator->selfTickID, 500);
        }
    }
}

TEST(InterpolatorGaps, TheGapLimitFollowsTheNetworkSettings) {
    InterpolatorScene<InterpolatorTransfrom> scene;
    scene.world.MakeCurrent();
    NetworkSettings::TransformTicks = 10;
    NetworkSettings::BufferingMult = 3;  // limit 40
    scene.world.Step(1.0 / 60);
    scene.interpolator->LoadTicksArray(Batch(500, 509));
    // 549 - 509 is exactly 40 and still appended. The next batch starts 42 after 558 and therefore
    // restarts playback.
    scene.interpolator->LoadTicksArray(Batch(549, 558));
    EXPECT_EQ(scene.BufferedIDs(), Join(Range(500, 509), Range(549, 558)));
    scene.interpolator->LoadTicksArray(Batch(600, 609));
    EXPECT_EQ(scene.BufferedIDs(), Range(600, 609));
}

TEST_F(Playback, TicksOfAGapAreAppendedInBatchOrderAndPlayedStraightThrough) {
    StartWith(Batch(500, 503));
    // Within a batch the ids are not sorted, so 515 is played before 513.
    std::vector<Tick> unordered = {MakeTick(515, {15, 0, 0}), MakeTick(513, {13, 0, 0})};
    interpolator->LoadTicksArray(unordered);
    EXPECT_EQ(BufferedIDs(), (std::vector<int>{500, 501, 502, 503, 515, 513}));
    std::vector<int> targets;
    // Stops when the last tick has been reached; 400 frames, over 6 s, end the loop if that never
    // happens.
    for (int i = 0; i < 400 && interpolator->selfTickID != 513; ++i) {
        world.Step(1.0 / 60);
        // Notes a target when it differs from the previous one, which reduces many frames per tick
        // to one entry.
        if (targets.empty() || targets.back() != interpolator->to.tickID) targets.push_back(interpolator->to.tickID);
    }
    EXPECT_EQ(targets, (std::vector<int>{500, 501, 502, 503, 515, 513}));
}

TEST_F(Playback, ABatchBeforeTheFirstFrameIsBufferedAndPlaybackStartsOnePeriodLater) {
    model->transform().SetPosition({0, 7, 0});
    std::vector<Tick> ticks = Batch(500, 511);
    ticks[0].onlineActions.push_back(HealthAction());
    interpolator->LoadTicksArray(std::move(ticks));
    // The batch restarts playback at once, although no frame has run; the next step takes the
    // target back but keeps the buffer.
    EXPECT_EQ(interpolator->to.tickID, 500);
    world.Step(1.0 / 60);
    // the first frame puts the target back on the model's own pose
    EXPECT_EQ(interpolator->to.tickID, -100);
    EXPECT_EQ(interpolator->to.Position, engine::Vector3(0, 7, 0));
    EXPECT_EQ(BufferedIDs(), Range(500, 511));
    EXPECT_EQ(FramesToNextAdvance(1.0 / 60), 9);  // the first frame already counted
    EXPECT_EQ(interpolator->to.tickID, 500);
    // the same batch again, while tick 500 is approached: nothing of it is played twice
    interpolator->LoadTicksArray(Batch(500, 511));
    EXPECT_EQ(BufferedIDs(), Range(501, 511));
    // Tick 500 is now the target and off the buffer, so the repeated batch must recognise it by
    // its id. A full period of 10 frames passes before 501.
    EXPECT_EQ(FramesToNextAdvance(1.0 / 60), 10);
    EXPECT_EQ(interpolator->to.tickID, 501);
    world.RunFor(3);
    EXPECT_EQ(interpolator->selfTickID, 511);
    EXPECT_EQ(Performed(), 1);
}

TEST_F(Playback, WithNothingBufferedTheNextTickIsTakenAtOnce) {
    StartWith(Batch(500, 501));
    world.RunFor(2);
    ASSERT_EQ(interpolator->selfTickID, 501);
    ASSERT_TRUE(interpolator->futureTransformUpdates.empty());
    // The elapsed time keeps growing while there is nothing to approach, which is why the next
    // tick does not have to wait for a period.
    EXPECT_GT(interpolator->timeElapsed, 1);

    interpolator->LoadTicksArray(Batch(502, 505));
    world.Step(1.0 / 60);
    EXPECT_EQ(interpolator->to.tickID, 502);
    EXPECT_EQ(BufferedIDs(), Range(503, 505));
    // Taking the tick resets the time, so the one after it gets a full period again.
    EXPECT_FLOAT_EQ(interpolator->timeElapsed, 0);
}

TEST_F(Playback, AnEmptyBatchIsIgnored) {
    StartWith(Batch(500, 505));
    const std::vector<int> before = BufferedIDs();
    interpolator->LoadTicksArray({});
    EXPECT_EQ(BufferedIDs(), before);
}

TEST_F(Playback, DebugLogsTheLastTickOfEveryBatch) {
    interpolator->DEBUG = true;
    StartWith(Batch(500, 511));
    // The repeat adds nothing to the buffer but is logged all the same.
    interpolator->LoadTicksArray(Batch(500, 511));
    EXPECT_EQ(log->Count("LastTick:511"), 2);
    EXPECT_EQ(log->lines().back().context, "Remote Car");
    interpolator->DEBUG = false;
    interpolator->LoadTicksArray(Batch(512, 515));
    EXPECT_EQ(log->Count("LastTick:515"), 0);
}

TEST_F(Playback, ASingleTickGoesInIdOrderAndAPlayedOneOnlyAsATeleport) {
    StartWith(Batch(500, 503));
    ASSERT_GT(FramesToNextAdvance(1.0 / 60), 0);  // selfTickID 500
    ASSERT_EQ(interpolator->selfTickID, 500);
    interpolator->NewUpdate(MakeTick(510));
    interpolator->NewUpdate(MakeTick(505));
    interpolator->NewUpdate(MakeTick(502));
    // Below the last reached tick 500, so it is dropped. Tick 400 is older still but marked as a
    // teleport, and goes in at the front.
    interpolator->NewUpdate(MakeTick(499));
    Tick teleport = MakeTick(400);
    teleport.IsTeleport = true;
    interpolator->NewUpdate(teleport);
    // Single ticks are placed by id without a check for duplicates, so 502 is held twice.
    EXPECT_EQ(BufferedIDs(), (std::vector<int>{400, 501, 502, 502, 503, 505, 510}));
}

}  // namespace

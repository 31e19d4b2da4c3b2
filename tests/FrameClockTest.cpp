// The wall clock, frame counter, tempo and bar clock as the effect's program receives them.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "ffgl/FrameClock.h"
#include "tests/ClockProbe.h"

namespace {

using FrameClock = ClockFixture;

TEST_F(FrameClock, FirstFrameCountsFromConstruction) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Frame();
    EXPECT_EQ(effect_.IntUniform("frame"), 1);
    const float first = effect_.Uniform("time");
    EXPECT_GE(first, 0.02f);
    EXPECT_FLOAT_EQ(effect_.Uniform("deltaTime"), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Frame();
    EXPECT_EQ(effect_.IntUniform("frame"), 2);
    const float second = effect_.Uniform("time");
    EXPECT_GE(second - first, 0.01f);
    EXPECT_NEAR(effect_.Uniform("deltaTime"), second - first, 1e-6f);
}

TEST_F(FrameClock, TempoDefaultsAndViewport) {
    Frame();
    EXPECT_FLOAT_EQ(effect_.Uniform("bpm"), 120.0f);
    EXPECT_FLOAT_EQ(effect_.Uniform("phase"), 0.0f);
    EXPECT_FLOAT_EQ(effect_.Uniform("beatClock"), 0.0f);
    float resolution[2] = {0, 0};
    glGetUniformfv(effect_.Program(), glGetUniformLocation(effect_.Program(), "resolution"), resolution);
    EXPECT_FLOAT_EQ(resolution[0], 64.0f);
    EXPECT_FLOAT_EQ(resolution[1], 32.0f);
}

TEST_F(FrameClock, BarClockCountsFallsOfMoreThanHalfABar) {
    const struct {
        float phase;
        float beatClock;
    } steps[] = {{0.9f, 0.9f}, {0.95f, 0.95f}, {0.02f, 1.02f}, {0.6f, 1.6f}, {0.2f, 1.2f}, {0.1f, 1.1f},
                 {0.7f, 1.7f}, {0.15f, 2.15f}};
    for (const auto& s : steps) {
        effect_.SetBeatInfo(140.0f, s.phase);
        Frame();
        EXPECT_NEAR(effect_.Uniform("beatClock"), s.beatClock, 1e-5f) << "phase " << s.phase;
        EXPECT_FLOAT_EQ(effect_.Uniform("phase"), s.phase);
        EXPECT_FLOAT_EQ(effect_.Uniform("bpm"), 140.0f);
    }
}

TEST(FrameClockAge, SixtyFramesASecondStayExactForAWeek) {
    constexpr int64_t kHour = 3600LL * 1000000000LL;
    constexpr int64_t kFrame = 1000000000LL / 60;
    for (const int64_t age : {kHour, 10 * kHour, 72 * kHour, 7 * 24 * kHour}) {
        SCOPED_TRACE("after " + std::to_string(age / kHour) + " h");
        ffglex::FrameClock clock;
        clock.FollowWall(age);
        int wraps = 0;
        // Two minutes of frames, so the range holds frames on both sides of a wrap at every age.
        for (int n = 1; n <= 120 * 60; ++n) {
            const float before = clock.Time();
            clock.FollowWall(age + n * kFrame + n % 7);  // a few nanoseconds of jitter, as a real clock has
            float step = clock.Time() - before;
            if (step < 0.0f) {
                ++wraps;
                step += static_cast<float>(ffglex::kWallClockPeriodSeconds);
            }
            ASSERT_NEAR(clock.DeltaTime(), 1.0f / 60.0f, 1e-6f) << "frame " << n;
            ASSERT_NEAR(clock.ForwardStep(), 1.0 / 60.0, 1e-8) << "frame " << n;
            // Within the float's resolution below the wrap (1/256 s): without the wrap a week-old
            // clock would step by 0 or by 1/16 s.
            ASSERT_NEAR(step, 1.0f / 60.0f, 1.0f / 256.0f) << "frame " << n;
            ASSERT_LT(clock.Time(), ffglex::kWallClockPeriodSeconds);
        }
        EXPECT_LE(wraps, 1);
    }
}

TEST(FrameClockAge, ANightsSetSeesNoWrapAndTheWrapKeepsTheTrueStep) {
    ffglex::FrameClock clock;
    clock.FollowWall(12LL * 3600 * 1000000000LL);
    EXPECT_FLOAT_EQ(clock.Time(), 43200.0f) << "twelve hours in, the clock has not wrapped";
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 43200.0f) << "the first step counts from the object's construction";
    clock.FollowWall(65535LL * 1000000000LL + 500000000LL);
    EXPECT_FLOAT_EQ(clock.Time(), 65535.5f);
    clock.FollowWall(65536LL * 1000000000LL + 250000000LL);
    EXPECT_FLOAT_EQ(clock.Time(), 0.25f);
    // The hue advances by the forward step, so it carries on across the wrap without a jump.
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.75f) << "the step across the wrap is the true one";
    EXPECT_DOUBLE_EQ(clock.ForwardStep(), 0.75);
}

TEST(FrameClockHost, TheForwardStepIsTheWholeRiseOfTheWrappedHostTime) {
    const struct {
        double host;
        float time, deltaTime;
        double forwardStep;
    } frames[] = {
        {1.0, 1.0f, 0.25f, 1.0},                 // the first frame counts from 0
        {2.0, 2.0f, 0.25f, 1.0},                 // a frame a second: the limit is only deltaTime's
        {2.1, 2.1f, 0.1f, 0.1},
        {1.5, 1.5f, 0.0f, 0.0},                  // the host's transport looped back
        {4095.5, 4095.5f, 0.25f, 4094.0},
        {4096.25, 0.25f, 0.0f, 0.0},             // the wrap steps back
        {4096.75, 0.75f, 0.25f, 0.5},
    };
    ffglex::FrameClock clock;
    for (const auto& f : frames) {
        SCOPED_TRACE("host time " + std::to_string(f.host));
        clock.FollowHost(f.host);
        EXPECT_FLOAT_EQ(clock.Time(), f.time);
        EXPECT_FLOAT_EQ(clock.DeltaTime(), f.deltaTime);
        EXPECT_NEAR(clock.ForwardStep(), f.forwardStep, 1e-9);
    }
}

}  // namespace

// The wall clock, frame counter, tempo and bar clock as the effect's program receives them.
#include <chrono>
#include <thread>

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

}  // namespace

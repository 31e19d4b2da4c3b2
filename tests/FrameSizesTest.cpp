// Field grid, render scale, big-output and frame-step rules.
#include <optional>

#include <gtest/gtest.h>

#include "pipeline/FrameSizes.h"

namespace {

// The longer side becomes 480 and the shorter follows the aspect ratio with a floor of 16, so
// small viewports are scaled up too: 64x36 gives 480x270, while 4000x100 would give 12 rows and
// gets 16. An empty viewport gets the full square.
TEST(FrameSizes, FieldGridFollowsTheDeclaredViewportWithin480Texels) {
    const struct {
        int width, height, gridWidth, gridHeight;
    } cases[] = {
        {1920, 1080, 480, 270}, {4000, 100, 480, 16}, {0, 0, 480, 480},  {64, 36, 480, 270},   {1000, 1000, 480, 480},
        {4096, 16, 480, 16},    {1080, 1920, 270, 480}, {180, 320, 270, 480}, {1000, 1001, 480, 480}, {16, 1080, 16, 480},
        {8, 270, 16, 480},      {1, 35, 16, 480},       {100, 4000, 16, 480}, {40, 1365, 16, 480},
        // Exact halves round away from zero.
        {1920, 1010, 480, 253}, {1920, 490, 480, 123},  {1280, 676, 480, 254}, {1010, 1920, 253, 480},
    };
    for (const auto& c : cases) {
        const qz::GridSize grid = qz::FieldGridSize(c.width, c.height);
        EXPECT_EQ(grid.width, c.gridWidth) << c.width << "x" << c.height;
        EXPECT_EQ(grid.height, c.gridHeight) << c.width << "x" << c.height;
    }
}

TEST(FrameSizes, RenderScaleByOption) {
    // The option is rounded to the nearest label before it is matched: 2.4 means three quarters,
    // 2.6 means half, and 3.5 rounds to 4, which is no label. A missing option behaves like
    // automatic. The values near the float limit would not fit an int, so they need a range check
    // before any such conversion.
    const std::optional<float> automatic = 0.0f, full = 1.0f, threeQuarters = 2.0f, half = 3.0f;
    const struct {
        std::optional<float> option;
        int width, height;
        float scale;
    } cases[] = {
        {automatic, 1920, 1080, 1.0f},   {automatic, 3840, 2160, 1.0f},   {automatic, 7680, 4320, 0.5f},
        {automatic, 4096, 2160, 1.0f},   {std::nullopt, 7680, 4320, 0.5f}, {full, 7680, 4320, 1.0f},
        {threeQuarters, 640, 360, 0.75f}, {half, 100, 20, 0.5f},           {2.4f, 640, 360, 0.75f},
        {2.6f, 640, 360, 0.5f},          {7.0f, 7680, 4320, 0.5f},         {automatic, 0, 0, 1.0f},
        // Outside the labels, on either side and however far, it is "Auto".
        {3.5f, 640, 360, 1.0f},          {-0.6f, 640, 360, 1.0f},          {3.4e38f, 640, 360, 1.0f},
        {-3.4e38f, 640, 360, 1.0f},      {-0.4f, 640, 360, 1.0f},          {3.4f, 640, 360, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(qz::ComputeRenderScale(c.option, c.width, c.height), c.scale)
            << "option " << c.option.value_or(-1) << " at " << c.width << "x" << c.height;
    }
    // Just above the 8 % margin the automatic scale shrinks the frame.
    EXPECT_LT(qz::ComputeRenderScale(automatic, 4600, 2600), 0.92f);
}

TEST(FrameSizes, ScaledOutputKeepsSixteenPixels) {
    // Half of 20 is 10 rows, which is raised to 16, while rawHeight keeps the 10 from before the
    // floor.
    const qz::ScaledSize half = qz::ScaleOutput(100, 20, 0.5f);
    EXPECT_EQ(half.width, 50);
    EXPECT_EQ(half.height, 16);
    EXPECT_EQ(half.rawHeight, 10);
    const qz::ScaledSize eightK = qz::ScaleOutput(7680, 4320, 0.5f);
    EXPECT_EQ(eightK.width, 3840);
    EXPECT_EQ(eightK.height, 2160);
}

// The limit is strict: 4000x1000 is exactly four million pixels and not yet big, 4000x1001 is.
TEST(FrameSizes, BigOutputNeedsGenericInertiaAndFourMillionPixels) {
    EXPECT_TRUE(qz::IsBigOutput(true, 4000, 1001));
    EXPECT_FALSE(qz::IsBigOutput(true, 4000, 1000));
    EXPECT_FALSE(qz::IsBigOutput(false, 4000, 1001));
    EXPECT_TRUE(qz::IsBigOutput(true, 3840, 2160));
    EXPECT_FALSE(qz::IsBigOutput(true, 1920, 1080));
}

TEST(FrameSizes, FrameStepFromTheHostClock) {
    // A negative previous time means there is none yet. Steps are held between 1/240 and 1/15 s,
    // and a step of zero or less falls back to 1/60 s.
    double previous = -1.0;
    const struct {
        double host;
        float dt;
    } steps[] = {
        {10.0, 1.0f / 60.0f},    // no previous time
        {10.02, 0.02f},          //
        {10.02, 1.0f / 60.0f},   // standing still
        {9.0, 1.0f / 60.0f},     // running back
        {10.0, 1.0f / 15.0f},    // a jump of 1 s
        {10.001, 1.0f / 240.0f}, // faster than 240 frames per second
    };
    for (const auto& s : steps) {
        EXPECT_NEAR(qz::NextFrameDt(s.host, &previous), s.dt, 1e-6f) << "host time " << s.host;
        // The host time is stored even after a standstill or a step back. That is why 10.0 after
        // 9.0 counts as a jump of 1 s; measured from the older 10.02 it would be another step
        // back.
        EXPECT_EQ(previous, s.host);
    }
}

TEST(FrameSizes, BeatClockKeepsAQuarterBeatAfterAWeekOfBars) {
    // A week at 128 bpm in 4/4 is 322,560 bars; a float sum would resolve only 1/32 of a bar there.
    const struct {
        double bars;
        float phase;
        float beatClock;
    } cases[] = {
        {0.0, 0.0f, 0.0f},           {1.0, 0.02f, 1.02f},          {4095.0, 0.5f, 4095.5f},
        {4096.0, 0.25f, 0.25f},      // a new phrase of 4096 bars
        {322560.0, 0.3f, 3072.3f},  // 322560 = 78 x 4096 + 3072
        {322560.0, 0.01f, 3072.01f},
    };
    // The bar count wraps at 4096 before the phase is added, so the float sum stays small enough
    // to tell phase 0.3 from 0.01 even at bar 322560.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(qz::BeatClockAt(c.bars, c.phase), c.beatClock) << c.bars << " bars, phase " << c.phase;
    }
}

}  // namespace

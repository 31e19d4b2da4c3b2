// Size and timing rules of the history, pre and state passes.
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "pipeline/MemoryRules.h"

namespace {

// Runs the sizing and timing functions on plain numbers, with no GL context, and compares them
// with fixed results. Sizes go through one helper that checks the two sides separately, so a
// failure shows which side is off. The tests share no state, so their order does not matter.
void ExpectSize(qz::TargetSize actual, qz::TargetSize expected, const char* what) {
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
}

// Scaling rounds, while shrinking to the cap truncates: 100000 x 100 has 10,000,000 pixels, so
// both sides take the factor sqrt(2,073,600 / 10,000,000) = 0.45537 and end at 45536 x 45.
TEST(MemoryRules, HistoryAndStateSizesScaleAndCap) {
    const struct {
        int width, height;
        float scale;
        qz::TargetSize size;
    } cases[] = {
        {1920, 1080, 0.5f, {960, 540}},
        {3840, 2160, 1.0f, {1920, 1080}},  // 8,294,400 pixels: both sides halved
        {1920, 1080, 1.0f, {1920, 1080}},  // exactly at the cap
        {2560, 1440, 1.0f, {1920, 1080}},  // factor 0.75
        {3000, 3000, 1.0f, {1440, 1440}},  // 1/sqrt(9e6 / 2,073,600) = 0.48, truncated
        {10, 4, 0.5f, {8, 8}},             // at least 8 each way
        {100000, 100, 1.0f, {45536, 45}},
        {1921, 1081, 0.5f, {961, 541}},    // rounded, halves away from zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        ExpectSize(qz::MemoryTargetSize(c.width, c.height, c.scale), c.size, "size");
    }
}

TEST(MemoryRules, CapKeepsEightPixelsAfterShrinking) {
    // The factor sqrt(4096 / 10,000,000) = 0.02024 would leave a height of 0.2. The floor of 8
    // wins over the budget, so the result holds 161,904 pixels.
    ExpectSize(qz::CapPixels(1000000, 10, 4096.0), {20238, 8}, "a strip shrinks but stays 8 high");
    ExpectSize(qz::CapPixels(64, 64, 4096.0), {64, 64}, "at the budget");
}

TEST(MemoryRules, PreSize) {
    const qz::PreSizing half{0.5f, 1036800.0, 0, 0};
    const struct {
        qz::ScaledSize scaled;
        qz::PreSizing pre;
        qz::TargetSize size;
        const char* what;
    } cases[] = {
        {{1280, 720, 720}, half, {1280, 720}, "up to 720 lines: full size"},
        {{3840, 2160, 2160}, half, {1357, 763}, "4K: half size capped at the budget"},
        {{1920, 1080, 1080}, {0.25f, 1036800.0, 0, 0}, {1280, 720}, "raised to 720 lines"},
        {{1920, 1080, 1080}, half, {1280, 720}, "half of 1080 is below 720"},
        {{640, 360, 360}, {2.0f, 1036800.0, 0, 0}, {1280, 720}, "a scale above 1 stays"},
        {{50, 16, 10}, half, {50, 16}, "the scaled height's floor does not count as lines"},
        {{3840, 2160, 2160}, {0.5f, 100.0, 0, 0}, {85, 48}, "a budget below 4096 counts as 4096"},
        {{3840, 2160, 2160}, {0.5f, 1036800.0, 256, 64}, {256, 64}, "a fixed size replaces the rule"},
    };
    for (const auto& c : cases) ExpectSize(qz::PreSize(c.scaled, c.pre), c.size, c.what);
}

// Only a missing delay takes the fallback of 0.1; a NaN must land on the 0.02 floor, which
// std::max(delay, 0.02f) would not do, as it returns the NaN.
TEST(MemoryRules, CaptureIntervalFromDelay) {
    const struct {
        std::optional<float> delay;
        float interval;
    } cases[] = {
        {std::nullopt, 0.1f}, {0.0f, 0.02f}, {0.02f, 0.02f}, {-1.0f, 0.02f},
        {std::numeric_limits<float>::quiet_NaN(), 0.02f}, {0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qz::CaptureInterval(c.delay, 0.1f), c.interval) << c.delay.value_or(-99.0f);
    }
}

// The newest slot is the one before the write index, wrapping round: index 1 of 3 gives 0, 2, 1.
// Echoes beyond the count repeat the oldest slot, here 1.
TEST(MemoryRules, EchoSlotsNewestFirstOldestRepeating) {
    const struct {
        int writeIndex, count;
        int slots[4];
    } cases[] = {
        {0, 3, {2, 1, 0, 0}}, {1, 3, {0, 2, 1, 1}}, {2, 3, {1, 0, 2, 2}},
        {0, 1, {0, 0, 0, 0}}, {1, 2, {0, 1, 1, 1}}, {3, 4, {2, 1, 0, 3}},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(qz::EchoSlot(c.writeIndex, i, c.count), c.slots[i])
                << "echoTex" << i << " with " << c.count << " slots, write index " << c.writeIndex;
        }
    }
}

TEST(MemoryRules, RestartsAndStateStep) {
    EXPECT_TRUE(qz::ClockRestarts(5.0, -1.0, 1.0)) << "never ran";
    EXPECT_TRUE(qz::ClockRestarts(5.0, 5.1, 1.0)) << "ran back";
    EXPECT_TRUE(qz::ClockRestarts(6.5, 5.0, 1.0)) << "paused";
    EXPECT_FALSE(qz::ClockRestarts(6.0, 5.0, 1.0)) << "exactly at the limit";
    EXPECT_FALSE(qz::ClockRestarts(5.0, 5.0, 1.0)) << "standing still";
    // The step is held between 1/240 and 1/15 of a second, so a standing clock still advances the
    // state and a gap of 0.9 does not make it jump.
    EXPECT_FLOAT_EQ(qz::StateDt(5.0, 5.0), 1.0f / 240.0f);
    EXPECT_FLOAT_EQ(qz::StateDt(5.03, 5.0), 0.03f);
    EXPECT_FLOAT_EQ(qz::StateDt(5.9, 5.0), 1.0f / 15.0f);
}

}  // namespace

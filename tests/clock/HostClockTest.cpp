// The effect clock under FX_DEMO_CLOCK: it follows the host time, wrapped to 4096 s, steps of at
// most a quarter second. This program runs with the variable set, as the switch is read once per process.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/ClockProbe.h"

namespace {

class HostClock : public ClockFixture {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "this program must run with FX_DEMO_CLOCK set";
        ClockFixture::SetUp();
    }
};

TEST_F(HostClock, WallTimeAloneNeverMovesTheClock) {
    effect_.SetTime(2.0);
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Frame();
    EXPECT_EQ(effect_.Uniform("time"), 2.0f);
    EXPECT_EQ(effect_.Uniform("deltaTime"), 0.0f);
}

TEST_F(HostClock, NoHostTimeKeepsTheClockAtZero) {
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(effect_.Uniform("time"), 0.0f);
    EXPECT_FLOAT_EQ(effect_.Uniform("deltaTime"), 0.0f);
    EXPECT_EQ(effect_.IntUniform("frame"), 2);
}

TEST_F(HostClock, FollowsTheHostTime) {
    const struct {
        double host;
        float time;
        float delta;
    } steps[] = {
        {4096.0 + 4.5, 4.5f, 0.25f},  // wrapped; the first step is limited too
        {4096.0 + 4.6, 4.6f, 0.1f},
        {4096.0 + 1.0, 1.0f, 0.0f},   // the host's transport looped back
        {4096.0 + 4.0, 4.0f, 0.25f},  // a jump forward of 3 s
        {-1.5, -1.5f, 0.0f},          // the remainder keeps the host time's sign
    };
    for (const auto& s : steps) {
        effect_.SetTime(s.host);
        Frame();
        EXPECT_NEAR(effect_.Uniform("time"), s.time, 1e-4f) << "host time " << s.host;
        EXPECT_NEAR(effect_.Uniform("deltaTime"), s.delta, 1e-4f) << "host time " << s.host;
    }
}

}  // namespace

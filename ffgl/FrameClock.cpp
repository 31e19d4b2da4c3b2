#include "ffgl/FrameClock.h"

#include <cmath>

namespace ffglex {

void FrameClock::FollowWall(int64_t elapsedNanos) {
    constexpr int64_t kPeriodNanos = static_cast<int64_t>(kClockPeriodSeconds) * 1000000000;
    deltaTime_ = static_cast<float>(static_cast<double>(elapsedNanos - previousNanos_) * 1e-9);
    time_ = static_cast<float>(static_cast<double>(elapsedNanos % kPeriodNanos) * 1e-9);
    previousNanos_ = elapsedNanos;
}

void FrameClock::FollowHost(double hostSeconds) {
    const double t = std::fmod(hostSeconds, kClockPeriodSeconds);
    double delta = t - previousSeconds_;
    if (delta > 0.25) {
        delta = 0.25;
    } else if (!(delta > 0.0)) {
        delta = 0.0;
    }
    time_ = static_cast<float>(t);
    deltaTime_ = static_cast<float>(delta);
    previousSeconds_ = t;
}

}  // namespace ffglex

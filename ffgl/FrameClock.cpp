/*
 * Turns clock readings into a wrapped time and a step, each call keeping its reading as the start
 * of the next step.
 */
#include "ffgl/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace ffglex {

void FrameClock::FollowWall(int64_t elapsedNanos) {
    constexpr int64_t kPeriodNanos = static_cast<int64_t>(kWallClockPeriodSeconds) * 1000000000;
    forwardStep_ = static_cast<double>(elapsedNanos - previousNanos_) * 1e-9;
    deltaTime_ = static_cast<float>(forwardStep_);
    // The remainder is taken on integers, before any rounding, so precision does not fade as the
    // count grows.
    time_ = static_cast<float>(static_cast<double>(elapsedNanos % kPeriodNanos) * 1e-9);
    previousNanos_ = elapsedNanos;
}

void FrameClock::FollowHost(double hostSeconds) {
    const double t = std::fmod(hostSeconds, kHostClockPeriodSeconds);
    const double rise = t - previousSeconds_;
    forwardStep_ = rise > 0.0 ? rise : 0.0;
    time_ = static_cast<float>(t);
    deltaTime_ = static_cast<float>(std::min(forwardStep_, 0.25));
    previousSeconds_ = t;
}

}  // namespace ffglex

// The effect's clock as its programs receive it: float seconds that keep their precision and a step
// that is exact however long the host has been running.
#pragma once
#include <cstdint>

namespace ffglex {

// The host's clock wraps here: below 4096 a float still resolves a quarter of a millisecond, so a 60 fps
// frame moves `time` by its true step, not by 0 or by twice it.
constexpr double kHostClockPeriodSeconds = 4096.0;
// The wall clock wraps after 18 hours, so a night's set sees no jump of what drifts with `time`; a float
// there still resolves 4 ms, a shift of the studio light's slow noise too small to see.
constexpr double kWallClockPeriodSeconds = 65536.0;

class FrameClock {
public:
    // The wall clock: nanoseconds since the plug-in object was made. Until the first wrap `time` is
    // the elapsed time; `deltaTime` is always the true step, the wrap included.
    void FollowWall(int64_t elapsedNanos);
    // The host's clock: its seconds wrapped (the remainder takes the host time's sign); a step back
    // counts as 0 and a step above a quarter of a second as 0.25.
    void FollowHost(double hostSeconds);

    float Time() const { return time_; }
    float DeltaTime() const { return deltaTime_; }
    // The step without the host clock's quarter-second limit, for what must keep pace with the clock
    // however far apart the frames are: the wall clock's true step, or the wrapped host time's rise
    // (0 for a step back and at the wrap).
    double ForwardStep() const { return forwardStep_; }

private:
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    double forwardStep_ = 0.0;
    int64_t previousNanos_ = 0;
    double previousSeconds_ = 0.0;
};

}  // namespace ffglex

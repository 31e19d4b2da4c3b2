// The progress line of a long render on the standard error stream: a bar, frames done, frames per
// second and the time left. On a terminal it redraws one line; elsewhere, when asked for, it prints a
// line every few seconds.
#pragma once
#include <chrono>
#include <string>

#include "tools/render/Options.h"

namespace qzrender {

class Progress {
public:
    // total: frames to render, -1 when unknown. In Auto mode the line shows on a terminal only, and
    // only once the work has taken a second, so short renders stay quiet.
    Progress(ProgressMode mode, int total);
    void Update(int done);
    // The final figures; ends the line if one was shown.
    void Finish(int done);
    // Clears a line in progress so an error message starts on a line of its own.
    void Interrupt();

private:
    void Draw(int done, bool last);

    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool terminal_;
    int total_;
    double delay_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool shown_ = false;
    int lastShown_ = -1;
};

}  // namespace qzrender

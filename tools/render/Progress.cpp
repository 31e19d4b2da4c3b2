/*
 * Turns a count of finished frames into a status line on standard error. An update passes two
 * gates, the start delay and the redraw interval, before the line is built from the average speed
 * since construction. What was last shown is remembered, so the final call can stay silent after a
 * quiet run or skip a repeated line.
 */
#include "tools/render/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace qzrender {
namespace {

std::string ClockText(double seconds) {
    // Rounding comes before the split, so 59.6 seconds gives 1:00, not 0:60.
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

// The text of the line, without a line end; fps 0 when not known yet.
std::string Line(int done, int total, double fps, double secondsLeft) {
    std::string line;
    char text[96];
    if (total > 0) {
        constexpr int kWidth = 24;
        // Needs done within 0 to total, so that both string lengths stay within 0 to 24. 50 of 200
        // gives 6 marks and 18 dashes.
        const int filled = static_cast<int>(static_cast<long long>(kWidth) * done / total);
        line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] ";
        std::snprintf(text, sizeof text, "%d/%d frames", done, total);
    } else {
        std::snprintf(text, sizeof text, "%d frames", done);
    }
    line += text;
    if (fps > 0.0) {
        std::snprintf(text, sizeof text, "  %.1f fps", fps);
        line += text;
        if (total > 0 && done < total) line += "  " + ClockText(secondsLeft) + " left";
    }
    return line;
}

}  // namespace

Progress::Progress(ProgressMode mode, int total)
    : enabled_(mode == ProgressMode::Always || (mode == ProgressMode::Auto && isatty(STDERR_FILENO))),
      terminal_(isatty(STDERR_FILENO)),
      total_(total),
      delay_(mode == ProgressMode::Always ? 0.0 : 1.0),
      start_(Clock::now()),
      lastDraw_(start_) {}

void Progress::Draw(int done, bool last) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const double fps = done > 0 && elapsed > 0.0 ? done / elapsed : 0.0;
    const double left = fps > 0.0 && total_ > done ? (total_ - done) / fps : 0.0;
    const std::string line = Line(done, total_, fps, left);
    if (terminal_) {
        // The escape erases to the end of the line, so a shorter text leaves no tail of a longer
        // one.
        std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
    shown_ = true;
    lastShown_ = done;
}

void Progress::Update(int done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - start_).count() < delay_) return;
    const double interval = terminal_ ? 0.1 : 2.0;
    if (shown_ && std::chrono::duration<double>(now - lastDraw_).count() < interval) return;
    lastDraw_ = now;
    Draw(done, false);
}

void Progress::Finish(int done) {
    // With a delay, a run that never showed a line ends silently; Always mode still gets its final
    // line.
    if (!enabled_ || (!shown_ && delay_ > 0.0)) return;
    if (terminal_ || lastShown_ != done) Draw(done, true);
}

void Progress::Interrupt() {
    if (shown_ && terminal_) std::fprintf(stderr, "\r\033[K");
}

}  // namespace qzrender

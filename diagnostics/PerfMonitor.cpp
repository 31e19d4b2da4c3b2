/*
 * Times each frame on the CPU clock and between two GPU timestamps, gathers both over a window of
 * about five seconds and appends averages and maxima to a log as one line. The caller brackets a
 * frame with PerfFrameBegin, which asks the switch and opens the timing, and PerfFrameEnd, which
 * closes it and writes when the window is over. GPU results come back later through a ring of four
 * query pairs, so a sample may count in a later window than the frame it measured.
 */
#include "diagnostics/PerfMonitor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "ffgl/PlugMain.h"
#include "platform/Platform.h"

namespace qz {
namespace {

double MonotonicSeconds() { return static_cast<double>(platform::MonotonicNanos()) / 1.0e9; }

std::string LocalTimeText() {
    std::tm local{};
    char text[32];
    if (!platform::LocalTime(std::time(nullptr), &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::string();
    return text;
}

}  // namespace

std::string FormatPerfLine(const PerfLine& l) {
    const char* format =
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
    const double percent = static_cast<double>(l.scale) * 100.0;
    const int size = std::snprintf(nullptr, 0, format, l.localTime.c_str(), l.name.c_str(), l.width, l.height,
                                   percent, l.fps, l.gpuMs, l.gpuMaxMs, l.cpuMs, l.cpuMaxMs);
    if (size < 0) return std::string();
    // The first snprintf only measures, so a long name is never cut; the extra character takes the
    // terminating zero and is popped after printing.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, l.localTime.c_str(), l.name.c_str(), l.width, l.height, percent,
                  l.fps, l.gpuMs, l.gpuMaxMs, l.cpuMs, l.cpuMaxMs);
    text.pop_back();
    if (l.droppedBefore > 0) {
        const std::string lines = l.droppedBefore == 1 ? " earlier line" : " earlier lines";
        // Goes in before the closing newline, so the count stays on the line it belongs to.
        text.insert(text.size() - 1, "  (" + std::to_string(l.droppedBefore) + lines + " dropped: log locked)");
    }
    return text;
}

std::string FormatPerfNote(const PerfLine& l, const std::string& text) {
    char head[160];
    const int size = std::snprintf(head, sizeof head, "%s  %-16s  %5dx%-5d scale %3.0f%%  ", l.localTime.c_str(),
                                   l.name.c_str(), l.width, l.height, static_cast<double>(l.scale) * 100.0);
    // A head that needs 160 characters or more would be cut, so it gives an empty string instead;
    // the text itself has no limit.
    if (size < 0 || static_cast<size_t>(size) >= sizeof head) return std::string();
    return head + text + "\n";
}

PerfMonitor::PerfMonitor() : PerfMonitor(&MonotonicSeconds, SharedPerfSwitch()) {}

PerfMonitor::PerfMonitor(Clock clock, PerfSwitch& perfSwitch) : clock_(std::move(clock)), switch_(perfSwitch) {}

void PerfMonitor::PerfFrameBegin() {
    const double now = clock_();
    // The switch is asked at most every 3 s; between looks, a monitor that is off costs one clock
    // reading per frame.
    if (now >= nextCheck_) {
        nextCheck_ = now + 3.0;
        PerfSwitch::State state = switch_.Refresh(now);
        folder_ = std::move(state.folder);
        if (!state.on) {
            on_ = false;
            return;
        }
        if (!on_) {
            StartWindow(now);
            // Results still in flight belong to the window that was dropped when the log went off.
            std::fill(std::begin(pending_), std::end(pending_), false);
            on_ = true;
        }
    } else if (!on_) {
        return;
    }
    frameStart_ = now;
    // Made on the first timed frame, since that is when the instance's context is current; a log
    // that stays off creates no queries.
    if (!queriesCreated_) {
        glGenQueries(kRing, beginQueries_);
        glGenQueries(kRing, endQueries_);
        queryContext_ = platform::CurrentGlContext();
        std::fill(std::begin(pending_), std::end(pending_), false);
        ring_ = 0;
        queriesCreated_ = true;
    }
    CollectGpuSamples();
    // A slot still waiting for its result is not overwritten. PerfFrameEnd makes the same test, so
    // the frame then goes without a GPU sample while its CPU time still counts.
    if (!pending_[ring_]) glQueryCounter(beginQueries_[ring_], GL_TIMESTAMP);
}

void PerfMonitor::PerfFrameEnd(int width, int height, float scale) {
    if (!on_) return;
    const double now = clock_();
    if (!pending_[ring_]) {
        glQueryCounter(endQueries_[ring_], GL_TIMESTAMP);
        pending_[ring_] = true;
        ring_ = (ring_ + 1) % kRing;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    ++frames_;
    cpuTotalMs_ += cpuMs;
    cpuMaxMs_ = std::max(cpuMaxMs_, cpuMs);
    // Comes before the window's line, so a note dropped now is already in the count if that line
    // is due in the same frame.
    if (!note_.empty()) WriteNote(width, height, scale);
    if (now < nextWrite_) return;
    WriteLine(now, width, height, scale);
    StartWindow(now);
}

void PerfMonitor::PerfNote(std::string text) {
    // A second note in the same frame replaces the first.
    if (on_) note_ = std::move(text);
}

void PerfMonitor::ReleaseQueries() {
    // Deleted only in their own context: anywhere else the names are someone else's.
    if (queriesCreated_ && queryContext_ == platform::CurrentGlContext()) {
        glDeleteQueries(kRing, beginQueries_);
        glDeleteQueries(kRing, endQueries_);
    }
    // The names are forgotten even when they could not be deleted, so the next timed frame starts
    // with fresh ones in its own context.
    std::fill(std::begin(beginQueries_), std::end(beginQueries_), 0u);
    std::fill(std::begin(endQueries_), std::end(endQueries_), 0u);
    std::fill(std::begin(pending_), std::end(pending_), false);
    queriesCreated_ = false;
    queryContext_ = nullptr;
}

void PerfMonitor::StartWindow(double now) {
    // Counted from now rather than from the missed deadline, so a long stall is followed by one
    // line, not by several in a row.
    nextWrite_ = now + 5.0;
    windowStart_ = now;
    cpuTotalMs_ = cpuMaxMs_ = gpuTotalMs_ = gpuMaxMs_ = 0.0;
    frames_ = gpuSamples_ = 0;
}

// Only results the GPU has already delivered are read, so the CPU never waits here.
void PerfMonitor::CollectGpuSamples() {
    for (int i = 0; i < kRing; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        // The end stamp is issued after the begin stamp, so once it is available the begin stamp
        // can be read without waiting too.
        glGetQueryObjectiv(endQueries_[i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 begin = 0, end = 0;
        glGetQueryObjectui64v(beginQueries_[i], GL_QUERY_RESULT, &begin);
        glGetQueryObjectui64v(endQueries_[i], GL_QUERY_RESULT, &end);
        pending_[i] = false;
        // The values are unsigned, so a reversed pair would give a huge difference; it is skipped.
        // Stamps 4,500,000 ns apart count as 4.5 ms.
        if (begin < end) {
            const double ms = static_cast<double>(end - begin) / 1.0e6;
            gpuTotalMs_ += ms;
            gpuMaxMs_ = std::max(gpuMaxMs_, ms);
            ++gpuSamples_;
        }
    }
}

void PerfMonitor::WriteLine(double now, int width, int height, float scale) {
    // The rate uses the window's real length: 300 frames in 5.02 s give 59.8 fps. GPU time is
    // averaged over its samples, not over the frames, because some frames have none.
    const PerfLine line{LocalTimeText(),
                        ffglkit::RegisteredName(),
                        width,
                        height,
                        scale,
                        frames_ / std::max(now - windowStart_, 0.001),
                        gpuSamples_ > 0 ? gpuTotalMs_ / gpuSamples_ : -1.0,
                        gpuMaxMs_,
                        cpuTotalMs_ / std::max(frames_, 1),
                        cpuMaxMs_,
                        droppedLines_};
    // A line that cannot be written whole is lost without a word, as one whose file cannot be opened; one
    // left out because the log was locked is counted, so the reader learns of the gap.
    switch (platform::AppendWhole(folder_ + "perf.log", FormatPerfLine(line))) {
        case platform::AppendResult::Written: droppedLines_ = 0; break;
        case platform::AppendResult::Busy: ++droppedLines_; break;
        case platform::AppendResult::Failed: break;
    }
}

void PerfMonitor::WriteNote(int width, int height, float scale) {
    PerfLine line{};
    line.localTime = LocalTimeText();
    line.name = ffglkit::RegisteredName();
    line.width = width;
    line.height = height;
    line.scale = scale;
    // A note carries no count of its own: one left out is counted on the next frame-rate line.
    if (platform::AppendWhole(folder_ + "perf.log", FormatPerfNote(line, note_)) == platform::AppendResult::Busy) {
        ++droppedLines_;
    }
    // Cleared whatever the result, so a note that failed is not tried again on later frames.
    note_.clear();
}

}  // namespace qz

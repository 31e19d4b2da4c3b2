// The performance log of one instance: while the switch is on, frame rate, CPU time of the frame
// and GPU time of the frame, appended to "perf.log" as one line every 5 s.
#pragma once
#include <functional>
#include <string>

#include "diagnostics/PerfSwitch.h"
#include "ffgl/GL.h"

namespace qz {

// The fields of one log line; scale 1 is full size.
struct PerfLine {
    std::string localTime;
    std::string name;
    int width;
    int height;
    float scale;
    double fps;
    double gpuMs;  // -1 when the window had no GPU sample
    double gpuMaxMs;
    double cpuMs;
    double cpuMaxMs;
    int droppedBefore;  // this instance's lines left out since its last written one
};
std::string FormatPerfLine(const PerfLine& line);
// A line of its own in the same form: the time, name, size and scale of a measurement line, then the text.
std::string FormatPerfNote(const PerfLine& line, const std::string& text);

class PerfMonitor {
public:
    // Seconds of a clock that never goes back.
    using Clock = std::function<double()>;

    // The monotonic clock and the process-wide switch.
    PerfMonitor();
    PerfMonitor(Clock clock, PerfSwitch& perfSwitch);
    PerfMonitor(const PerfMonitor&) = delete;
    PerfMonitor& operator=(const PerfMonitor&) = delete;

    void PerfFrameBegin();
    void PerfFrameEnd(int width, int height, float scale);
    // While the log is on, writes the text as a note line at the end of this frame; otherwise drops it.
    void PerfNote(std::string text);
    // Deletes the GPU queries; the next frame that is timed makes them again.
    void ReleaseQueries();

    bool On() const { return on_; }
    bool QueriesCreated() const { return queriesCreated_; }

private:
    static constexpr int kRing = 4;

    void StartWindow(double now);
    void CollectGpuSamples();
    void WriteLine(double now, int width, int height, float scale);
    void WriteNote(int width, int height, float scale);

    Clock clock_;
    PerfSwitch& switch_;
    bool on_ = false;
    bool queriesCreated_ = false;
    void* queryContext_ = nullptr;
    GLuint beginQueries_[kRing] = {};
    GLuint endQueries_[kRing] = {};
    bool pending_[kRing] = {};
    int ring_ = 0;
    double nextCheck_ = 0.0;
    double nextWrite_ = 0.0;
    double windowStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuTotalMs_ = 0.0;
    double cpuMaxMs_ = 0.0;
    double gpuTotalMs_ = 0.0;
    double gpuMaxMs_ = 0.0;
    int frames_ = 0;
    int gpuSamples_ = 0;
    // Lines left out while another writer kept the log locked; told on the next line that gets through.
    int droppedLines_ = 0;
    std::string folder_;
    std::string note_;  // for the end of this frame
};

}  // namespace qz

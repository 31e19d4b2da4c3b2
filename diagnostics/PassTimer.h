// GPU time of the frame's eight groups of passes, printed to standard error as averages every 30
// frames. Switched on for the process by "FX_PASS_TIMES", read once when the plug-in is loaded.
#pragma once
#include <optional>
#include <string>

namespace qz {

// The groups in the order of a frame; each opens where the previous one ends.
enum class PassGroup { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };
constexpr int kPassGroups = 8;

// Milliseconds per group, summed until every 30th frame turns them into a line of averages.
class PassSums {
public:
    void Add(PassGroup group, double ms) { sums_[static_cast<int>(group)] += ms; }
    // Counts a frame; on every 30th, the line to print, and the sums start again.
    std::optional<std::string> EndFrame();

private:
    double sums_[kPassGroups] = {};
    int frames_ = 0;
};

bool PassTimingEnabled();
// Ends the running group, if any, and starts timing this one.
void BeginPassTiming(PassGroup group);
// Ends the frame's last group, adds the frame's times (waiting for the GPU) and prints when due.
void ReportPassTimes();

// Every instance holds the timer while it has GL resources: a context's queries are deleted with its
// last instance, so they never outlive the context nor turn up in another one that reuses its handle.
class PassTimerHold {
public:
    PassTimerHold() = default;
    ~PassTimerHold() = default;
    PassTimerHold(const PassTimerHold&) = delete;
    PassTimerHold& operator=(const PassTimerHold&) = delete;

    // Both may be called any number of times; the current GL context is the instance's.
    void Take();
    void Drop();

private:
    void* context_ = nullptr;
};

}  // namespace qz

// GPU time of the frame's eight groups of passes, printed to standard error as averages every 30
// frames. Switched on for the process by "FX_PASS_TIMES", read once when the plug-in is loaded.
#pragma once
#include <optional>
#include <string>

namespace qz {

// The groups in the order of a frame; each opens where the previous one ends.
enum class PassGroup { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };
constexpr int kPassGroups = 8;

// The debris group's own passes, in the order of a frame; each opens where the previous one ends and
// the last ends with the group.
enum class DebrisPass { Simulation, Atlas, Pieces, Composite };
constexpr int kDebrisPasses = 4;

// Milliseconds per group, summed until every 30th frame turns them into a line of averages, followed
// by a line for the debris group's passes when any of them ran in those frames.
class PassSums {
public:
    void Add(PassGroup group, double ms) { sums_[static_cast<int>(group)] += ms; }
    void Add(DebrisPass pass, double ms) {
        debrisSums_[static_cast<int>(pass)] += ms;
        debrisTimed_ = true;
    }
    // Counts a frame; on every 30th, the text to print, and the sums start again.
    std::optional<std::string> EndFrame();

private:
    double sums_[kPassGroups] = {};
    double debrisSums_[kDebrisPasses] = {};
    bool debrisTimed_ = false;
    int frames_ = 0;
};

bool PassTimingEnabled();
// Ends the running group, if any, and starts timing this one.
void BeginPassTiming(PassGroup group);
// Within the debris group: ends the running debris pass, if any, and starts timing this one.
void BeginDebrisPassTiming(DebrisPass pass);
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

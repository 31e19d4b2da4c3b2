// Whether the performance log is on, and in which folder, for every instance of the process:
// "FX_PERF" in the environment or a "perf_on" marker in one of the diagnostic folders.
#pragma once
#include <mutex>
#include <string>

#include "diagnostics/DiagnosticFolders.h"

namespace qz {

// Safe to use from several threads: a host may render instances on threads of their own.
class PerfSwitch {
public:
    struct State {
        bool on = false;
        // The log's folder, ending in a separator; empty for the current directory.
        std::string folder;
    };

    explicit PerfSwitch(FolderList& folders) : folders_(folders) {}

    // Looks again when the last look is 3 s old, or when the clock seems to have gone back; answers
    // the switch as it stands after the look, read together so the two never come from different looks.
    State Refresh(double now);

private:
    void Scan();

    FolderList& folders_;
    std::mutex mutex_;
    State state_;
    double nextScan_ = 0.0;
};

// The process-wide switch over the process-wide folder list.
PerfSwitch& SharedPerfSwitch();

}  // namespace qz

// Whether the performance log is on, and in which folder, for every instance of the process:
// "FX_PERF" in the environment or a "perf_on" marker in one of the diagnostic folders.
#pragma once
#include <string>

#include "diagnostics/DiagnosticFolders.h"

namespace qz {

class PerfSwitch {
public:
    explicit PerfSwitch(FolderList& folders) : folders_(folders) {}

    // Looks again when the last look is 3 s old, or when the clock seems to have gone back.
    void Refresh(double now);
    bool On() const { return on_; }
    // The log's folder, ending in a separator; empty for the current directory.
    const std::string& Folder() const { return folder_; }

private:
    void Scan();

    FolderList& folders_;
    bool on_ = false;
    std::string folder_;
    double nextScan_ = 0.0;
};

// The process-wide switch over the process-wide folder list.
PerfSwitch& SharedPerfSwitch();

}  // namespace qz

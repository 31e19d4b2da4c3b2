#include "diagnostics/PerfSwitch.h"

#include "platform/Platform.h"

namespace qz {

void PerfSwitch::Refresh(double now) {
    if (now < nextScan_ && nextScan_ - now <= 10.0) return;
    nextScan_ = now + 3.0;
    Scan();
}

void PerfSwitch::Scan() {
    on_ = platform::GetEnv("FX_PERF").has_value();
    folder_.clear();
    const std::vector<std::string>& folders = folders_.Folders();
    for (const std::string& folder : folders) {
        if (platform::PathExists(folder + "perf_on")) {
            on_ = true;
            folder_ = folder;
            return;
        }
    }
    if (on_ && !folders.empty()) folder_ = folders.front();
}

PerfSwitch& SharedPerfSwitch() {
    static PerfSwitch shared(DiagnosticFolders());
    return shared;
}

}  // namespace qz

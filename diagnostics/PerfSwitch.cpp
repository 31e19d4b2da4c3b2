/*
 * Keeps one cached answer for all callers and refreshes it under the lock.
 */
#include "diagnostics/PerfSwitch.h"

#include "platform/Platform.h"

namespace qz {

PerfSwitch::State PerfSwitch::Refresh(double now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With the next scan due at 103, a clock that now reads 50 is 53 s short of it and forces a
    // look.
    if (now >= nextScan_ || nextScan_ - now > 10.0) {
        nextScan_ = now + 3.0;
        Scan();
    }
    return state_;
}

void PerfSwitch::Scan() {
    state_.on = platform::GetEnv("FX_PERF").has_value();
    state_.folder.clear();
    const std::vector<std::string> folders = folders_.Folders();
    for (const std::string& folder : folders) {
        // The first folder with a marker takes the log, even if the environment already turned it
        // on.
        if (platform::PathExists(folder + "perf_on")) {
            state_.on = true;
            state_.folder = folder;
            return;
        }
    }
    if (state_.on && !folders.empty()) state_.folder = folders.front();
}

PerfSwitch& SharedPerfSwitch() {
    static PerfSwitch shared(DiagnosticFolders());
    return shared;
}

}  // namespace qz

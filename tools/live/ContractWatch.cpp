/*
 * Wraps plug-in calls whose code concerns GL in two checks, one before and one after, both against
 * a single expectation taken from the bindings at entry. Each mismatch becomes a line in a list
 * without duplicates, and the state is then restored. Callers drain the list through an index that
 * moves forward.
 */
#include "tools/live/ContractWatch.h"

#include <algorithm>

#include "host/HostContract.h"

namespace qzlive {
namespace {

bool TouchesGl(uint32_t code) {
    return code == ffabi::kInstantiateGL || code == ffabi::kDeinstantiateGL || code == ffabi::kProcessOpenGL ||
           code == ffabi::kResize;
}

}  // namespace

ffabi::FfMixed ContractWatch::Call(const qzhost::PluginLibrary& library, uint32_t code, ffabi::FfMixed input,
                                   void* instance) {
    if (!started_ || !TouchesGl(code)) return library.Call(code, input, instance);
    const std::string number = std::to_string(code);
    const qzhost::ContractExpectation expected = qzhost::ContractExpectation::FromCurrentBindings();
    std::vector<std::string> faults = qzhost::CheckHostContract(expected);
    if (!faults.empty()) {
        Note("qz-live's own GL state before code " + number, faults);
        qzhost::RestoreHostContract(expected);
    }
    const ffabi::FfMixed answer = library.Call(code, input, instance);
    faults = qzhost::CheckHostContract(expected);
    if (!faults.empty()) {
        Note("GL state left by code " + number, faults);
        qzhost::RestoreHostContract(expected);
    }
    return answer;
}

void ContractWatch::Note(const std::string& when, const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) {
        const std::string line = when + ": " + fault;
        // A fault that recurs at each frame gives the same text, so it is kept once.
        if (std::find(all_.begin(), all_.end(), line) == all_.end()) all_.push_back(line);
    }
}

std::vector<std::string> ContractWatch::TakeNew() {
    // Lines are only ever appended, so taken_ stays a valid start: with 3 lines and taken_ at 2,
    // one line is returned.
    std::vector<std::string> fresh(all_.begin() + static_cast<long>(taken_), all_.end());
    taken_ = all_.size();
    return fresh;
}

}  // namespace qzlive

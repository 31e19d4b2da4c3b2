// The four candidate folders of the diagnostics tests: temporary folders named through the environment
// ("XDG_DOCUMENTS_DIR", "OneDrive", "USERPROFILE", "PUBLIC") before any test runs, so nothing here
// reads or writes the user's own Documents. "FX_PERF" is removed for the same reason.
#pragma once
#include <string>
#include <vector>

namespace diagtest {

constexpr int kCandidates = 4;

// Candidate i, in the diagnostics' order, ending in '/'.
std::string Candidate(int i);
// A folder of the temporary tree for a test's own use, made on first call.
std::string Scratch();

void PutMarker(int i);
void RemoveMarker(int i);
// The lines of perf.log in this folder, each without its newline; none when there is no log.
std::vector<std::string> LogLines(const std::string& folder);
// Every file in the four candidate folders, for a test that expects them left empty.
std::vector<std::string> CandidateFiles();
// Removes markers and logs and makes the four folders again.
void ResetCandidates();

}  // namespace diagtest

/*
 * Keeps one temporary tree for the whole test program: a global test environment makes it, points
 * the candidates' variables into it and deletes it at the end. Candidate() turns an index into a
 * path under that shared root, and the marker, log and listing helpers work on such paths, so they
 * need the environment's SetUp to have run.
 */
#include "tests/diagnostics/CandidateFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace diagtest {
namespace {

namespace fs = std::filesystem;

// Non-ASCII names, one of them not even UTF-8 (a Latin-1 byte), as environment values can be: the
// bytes must reach the file system unchanged.
const char* const kRoots[kCandidates][2] = {{"XDG_DOCUMENTS_DIR", "Dokumente-\xC3\x9C"},
                                            {"OneDrive", "onedrive"},
                                            {"USERPROFILE", "profile-\xE9"},
                                            {"PUBLIC", "public"}};

fs::path& Root() {
    static fs::path root;
    return root;
}

class TemporaryCandidates : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and
        // afterwards holds the real path.
        std::string pattern = (fs::temp_directory_path() / "qz-diagnostics-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            ADD_FAILURE() << "cannot make a temporary folder";
            return;
        }
        Root() = pattern;
        for (const auto& [variable, folder] : kRoots) setenv(variable, (Root() / folder).c_str(), 1);
        unsetenv("FX_PERF");
        ResetCandidates();
    }
    void TearDown() override {
        std::error_code ignored;
        // The root is still empty when mkdtemp failed, leaving no tree to delete.
        if (!Root().empty()) fs::remove_all(Root(), ignored);
    }
};

::testing::Environment* const kTemporaryCandidates = ::testing::AddGlobalTestEnvironment(new TemporaryCandidates);

}  // namespace

std::string Candidate(int i) {
    // Only the first variable names the documents folder itself; the others name its parent, so
    // candidate 1 is onedrive/Documents/QorFX/ under the root.
    const fs::path documents = i == 0 ? Root() / kRoots[0][1] : Root() / kRoots[i][1] / "Documents";
    return (documents / "QorFX").string() + "/";
}

std::string Scratch() {
    const fs::path scratch = Root() / "scratch";
    fs::create_directories(scratch);
    return scratch.string() + "/";
}

// The temporary stream closes within the statement, so the marker is written out before the caller
// goes on.
void PutMarker(int i) { std::ofstream(Candidate(i) + "perf_on").put('\n'); }

void RemoveMarker(int i) { fs::remove(Candidate(i) + "perf_on"); }

std::vector<std::string> LogLines(const std::string& folder) {
    std::vector<std::string> lines;
    std::ifstream log(folder + "perf.log", std::ios::binary);
    // A log that did not open ends the loop at once; a last line without a newline still counts.
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> CandidateFiles() {
    std::vector<std::string> files;
    for (int i = 0; i < kCandidates; ++i) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(Candidate(i), ignored)) files.push_back(entry.path().string());
    }
    return files;
}

void ResetCandidates() {
    for (int i = 0; i < kCandidates; ++i) {
        std::error_code ignored;
        // Scratch() lies outside these folders, so its files survive a reset.
        fs::remove_all(Candidate(i), ignored);
        fs::create_directories(Candidate(i));
    }
}

}  // namespace diagtest

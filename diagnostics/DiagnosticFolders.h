// Where the diagnostics look for their marker and write their log: the platform's candidate
// folders, in order, built once per process and kept.
#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace qz {

// Safe to use from several threads: a host may render instances on threads of their own.
class FolderList {
public:
    using Source = std::vector<std::string> (*)();
    explicit FolderList(Source source) : source_(source) {}

    // A copy of the cached list; a list that came out empty is built again, so a folder set later still counts.
    std::vector<std::string> Folders();

private:
    Source source_;
    std::mutex mutex_;
    std::vector<std::string> folders_;
};

// The process-wide list, from the platform's candidates.
FolderList& DiagnosticFolders();

}  // namespace qz

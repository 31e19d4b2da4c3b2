/*
 * Each call hands out its own copy of the list, so callers can walk it after the lock is released.
 */
#include "diagnostics/DiagnosticFolders.h"

#include "platform/Platform.h"

namespace qz {

std::vector<std::string> FolderList::Folders() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folders_.empty()) folders_ = source_();
    return folders_;
}

FolderList& DiagnosticFolders() {
    static FolderList list(&platform::DiagnosticFolderCandidates);
    return list;
}

}  // namespace qz

#include "diagnostics/DiagnosticFolders.h"

#include "platform/Platform.h"

namespace qz {

const std::vector<std::string>& FolderList::Folders() {
    if (folders_.empty()) folders_ = source_();
    return folders_;
}

FolderList& DiagnosticFolders() {
    static FolderList list(&platform::DiagnosticFolderCandidates);
    return list;
}

}  // namespace qz

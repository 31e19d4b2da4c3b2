#include <pwd.h>
#include <unistd.h>

#include "platform/PosixFolders.h"

// CGL, the layer under every GL context on macOS; the plug-in needs only this one call of it.
extern "C" void* CGLGetCurrentContext(void);

namespace platform {

void* CurrentGlContext() { return CGLGetCurrentContext(); }

void DebugOutput(const std::string&) {
    // The host's console shows standard output, which carries the same text.
}

namespace {

// A host started outside a login session can lack HOME; the user database still knows the home folder.
std::optional<std::string> HomeFolder() {
    if (std::optional<std::string> home = FolderFromEnv("HOME")) return home;
    char buffer[4096];
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace

std::vector<std::string> DiagnosticFolderCandidates() {
    std::optional<std::string> documents;
    if (const std::optional<std::string> home = HomeFolder()) documents = *home + "/Documents";
    return FamilyFolders(documents);
}

}  // namespace platform

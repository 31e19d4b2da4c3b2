// The macOS platform source, built here on Linux beside a stand-in for CGL, so its context and folder
// rules run somewhere before a Mac ever loads them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/ScopedEnvironment.h"

namespace {
int currentContext = 0;
}  // namespace

extern "C" void* CGLGetCurrentContext(void) { return &currentContext; }

namespace {

std::string UserDatabaseHome() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

TEST(MacPlatform, TheContextIsCglCurrentOne) { EXPECT_EQ(platform::CurrentGlContext(), &currentContext); }

// The Documents folder comes from HOME, else the user database; XDG_DOCUMENTS_DIR means nothing on a
// Mac; the environment folders follow as on the other systems.
TEST(MacPlatform, DocumentsFolderFromHomeOrTheUserDatabase) {
    ASSERT_FALSE(UserDatabaseHome().empty());
    struct Case {
        const char* home;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"/Users/vj", "/Users/vj/Documents/QorFX/"},
        {"", UserDatabaseHome() + "/Documents/QorFX/"},
        {nullptr, UserDatabaseHome() + "/Documents/QorFX/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home ? std::string("HOME=") + c.home : "no HOME");
        const ScopedEnvironment environment({{"HOME", c.home},
                                             {"XDG_DOCUMENTS_DIR", "/elsewhere"},
                                             {"OneDrive", nullptr},
                                             {"USERPROFILE", "/profile"},
                                             {"PUBLIC", ""}});
        EXPECT_EQ(platform::DiagnosticFolderCandidates(),
                  (std::vector<std::string>{c.first, "/profile/Documents/QorFX/"}));
    }
}

}  // namespace

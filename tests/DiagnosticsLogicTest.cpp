// The diagnostics' plain logic: the log line's layout, the pass-time averages, and the candidate
// folders the platform derives from the environment.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticFolders.h"
#include "diagnostics/PassTimer.h"
#include "diagnostics/PerfMonitor.h"
#include "platform/Platform.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// Pins the exact text and timing of the diagnostics output by feeding fixed values in and
// comparing whole strings, so changing a space, a rounding or a column breaks a test. Pass times
// are accumulated with Add, and EndFrame closes the frame, handing back text only when a window of
// thirty is complete. Folder candidates are computed from environment variables set for one case
// at a time. The folder cache is driven through a replaceable source function, whose result the
// test changes between calls.
TEST(PerfLogLine, Layout) {
    const struct {
        // Filled by position: after the scale and frame rate come GPU average, GPU maximum, CPU
        // average and CPU maximum. All four are plain numbers, so swapping two still compiles and
        // shows up only in the text.
        qz::PerfLine line;
        // Width is padded on the left and height on the right, which keeps the x in the same
        // column for 1920x1080 and 640x360. A dropped count of 0 adds no suffix, and 1 takes the
        // singular wording.
        const char* text;
    } cases[] = {
        {{"2024-05-06 07:08:09", "Qor Zentrelle", 1920, 1080, 0.75f, 59.94, 1.234, 2.5, 0.5, 1.25, 0},
         "2024-05-06 07:08:09  Qor Zentrelle      1920x1080  scale  75%   59.9 fps  gpu   1.23 ms (max   2.50)"
         "  cpu  0.50 ms (max  1.25)\n"},
        // No GPU sample in the window; a width and height of three digits keep their five columns.
        {{"2024-12-31 23:59:59", "Qor Zentrelle", 640, 360, 1.0f, 0.2, -1.0, 0.0, 12.3, 12.3, 0},
         "2024-12-31 23:59:59  Qor Zentrelle       640x360   scale 100%    0.2 fps  gpu  -1.00 ms (max   0.00)"
         "  cpu 12.30 ms (max 12.30)\n"},
        // Wider values push the columns out rather than being cut.
        {{"2025-01-01 00:00:00", "", 7680, 4320, 0.5f, 123.45, 1234.5, 9999.99, 0.0, 0.0, 0},
         "2025-01-01 00:00:00                     7680x4320  scale  50%  123.5 fps  gpu 1234.50 ms (max 9999.99)"
         "  cpu  0.00 ms (max  0.00)\n"},
        // Lines left out while the log was locked are counted at the end of the next one.
        {{"2025-01-01 00:00:05", "Qor Zentrelle", 640, 360, 1.0f, 60.0, 2.0, 3.0, 1.0, 2.0, 1},
         "2025-01-01 00:00:05  Qor Zentrelle       640x360   scale 100%   60.0 fps  gpu   2.00 ms (max   3.00)"
         "  cpu  1.00 ms (max  2.00)  (1 earlier line dropped: log locked)\n"},
        {{"2025-01-01 00:00:10", "Qor Zentrelle", 640, 360, 1.0f, 60.0, 2.0, 3.0, 1.0, 2.0, 17},
         "2025-01-01 00:00:10  Qor Zentrelle       640x360   scale 100%   60.0 fps  gpu   2.00 ms (max   3.00)"
         "  cpu  1.00 ms (max  2.00)  (17 earlier lines dropped: log locked)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(qz::FormatPerfLine(c.line), c.text);
}

// Main receives 1 to 30 ms, a sum of 465, so its average is 465 / 30 = 15.500. Blit's single 3 ms
// is also divided by the thirty frames, not by its one sample, giving 0.100.
TEST(PassSums, PrintsTheAveragesOfEachThirtyFramesThenStartsAgain) {
    qz::PassSums sums;
    // Frame f (1-based) spends f ms in main and 0.5 ms in stab; blit only in frame 30.
    for (int f = 1; f <= 29; ++f) {
        sums.Add(qz::PassGroup::Stab, 0.5);
        sums.Add(qz::PassGroup::Main, f);
        EXPECT_FALSE(sums.EndFrame()) << "frame " << f;
    }
    sums.Add(qz::PassGroup::Stab, 0.5);
    sums.Add(qz::PassGroup::Main, 30.0);
    sums.Add(qz::PassGroup::Blit, 3.0);
    // An empty optional compares unequal to any text, so this also fails if the thirtieth frame
    // yields no line.
    EXPECT_EQ(sums.EndFrame(),
              "passes ms: stab 0.500 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 15.500 blit 0.100 "
              "debris 0.000\n");

    // Main and blit are not fed here, so their zeros prove that the first window's sums were
    // cleared. Time added to the Debris group alone does not bring up the separate debris line.
    for (int f = 31; f <= 60; ++f) {
        sums.Add(qz::PassGroup::Debris, 0.003);
        const std::optional<std::string> line = sums.EndFrame();
        EXPECT_EQ(line.has_value(), f == 60) << "frame " << f;
        // EXPECT_EQ lets the test carry on after a failure, so the optional must be checked before
        // it is dereferenced.
        if (line) {
            EXPECT_EQ(*line,
                      "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 0.000 blit 0.000 "
                      "debris 0.003\n");
        }
    }

    // Debris passes in some frames of a window add their line, averaged over all thirty; the next
    // window without them has none.
    for (int f = 61; f <= 90; ++f) {
        // Frames 76 to 90 are fifteen of the thirty, so each average is half the value added: 6.0
        // becomes 3.000 and 0.6 becomes 0.300.
        if (f > 75) {
            sums.Add(qz::PassGroup::Debris, 6.0);
            sums.Add(qz::DebrisPass::Simulation, 0.6);
            sums.Add(qz::DebrisPass::Pieces, 3.0);
            sums.Add(qz::DebrisPass::Composite, 2.4);
        }
        // One sample in the whole window: 0.3 / 30 = 0.010.
        if (f == 90) sums.Add(qz::DebrisPass::Atlas, 0.3);
        const std::optional<std::string> line = sums.EndFrame();
        EXPECT_EQ(line.has_value(), f == 90) << "frame " << f;
        if (line) {
            EXPECT_EQ(*line,
                      "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 0.000 blit 0.000 "
                      "debris 3.000\n"
                      "debris ms: sim 0.300 atlas 0.010 pieces 1.500 composite 1.200\n");
        }
    }
    // Nothing is added from here on. Frames are what fill a window, so the thirtieth call still
    // prints a line of zeros.
    for (int f = 91; f < 120; ++f) sums.EndFrame();
    EXPECT_EQ(sums.EndFrame(),
              "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 0.000 blit 0.000 "
              "debris 0.000\n");
}

// HOME is only a fallback for XDG_DOCUMENTS_DIR, used when that is unset or empty. The XDG value
// is taken as the documents folder itself, while the other variables get Documents appended.
TEST(DiagnosticFolderCandidates, FollowTheEnvironmentInOrder) {
    const struct {
        const char* xdg;
        const char* home;
        const char* oneDrive;
        const char* profile;
        const char* publicFolder;
        std::vector<std::string> folders;
    } cases[] = {
        {"/x/docs", "/home/u", "/od", "/users/u", "/users/public",
         {"/x/docs/QorFX/", "/od/Documents/QorFX/", "/users/u/Documents/QorFX/", "/users/public/Documents/QorFX/"}},
        {nullptr, "/home/u", nullptr, nullptr, nullptr, {"/home/u/Documents/QorFX/"}},
        {nullptr, nullptr, nullptr, "/users/u", nullptr, {"/users/u/Documents/QorFX/"}},
        // An empty value names no folder.
        {"", "/home/u", "", nullptr, "/p", {"/home/u/Documents/QorFX/", "/p/Documents/QorFX/"}},
        {nullptr, nullptr, nullptr, nullptr, nullptr, {}},
        {"/Dokumente/Übersicht", nullptr, nullptr, nullptr, nullptr, {"/Dokumente/Übersicht/QorFX/"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Declared inside the loop so that its lifetime ends before the next case sets its own
        // values. All five variables are named each time, since one left out could let the
        // machine's own folders into the result.
        const ScopedEnvironment env({{"XDG_DOCUMENTS_DIR", c.xdg},
                                     {"HOME", c.home},
                                     {"OneDrive", c.oneDrive},
                                     {"USERPROFILE", c.profile},
                                     {"PUBLIC", c.publicFolder}});
        EXPECT_EQ(platform::DiagnosticFolderCandidates(), c.folders) << "case " << i;
    }
}

// Listed takes no arguments, so the test steers what it returns through this variable.
std::vector<std::string> listed;
std::vector<std::string> Listed() { return listed; }

TEST(FolderList, IsKeptOnceBuiltAndBuiltAgainWhileEmpty) {
    qz::FolderList list(&Listed);
    // The variable outlives the test, so a repeated run in the same process would otherwise start
    // with the previous run's folders.
    listed = {};
    EXPECT_TRUE(list.Folders().empty());
    listed = {"/a/QorFX/"};
    EXPECT_EQ(list.Folders(), listed) << "an empty list is built again";
    listed = {"/b/QorFX/", "/c/QorFX/"};
    // Compared with a literal because listed has already moved on to the new folders, which must
    // not appear.
    EXPECT_EQ(list.Folders(), std::vector<std::string>{"/a/QorFX/"}) << "a built list is kept";
}

}  // namespace

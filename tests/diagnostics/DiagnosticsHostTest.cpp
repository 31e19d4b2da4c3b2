// Both diagnostics as a host meets them, through plugMain of a freshly loaded copy of the plug-in:
// what each switch does, the pass-time printout on standard error, the performance log written by
// live instances, and what they leave in one or two host contexts.
#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/GlContext.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/diagnostics/CandidateFolders.h"
#include "tests/diagnostics/FreshPlugin.h"

namespace {

qzhost::HostTexture Picture(int width, int height) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {30, 30, 30, 255});
    for (int y = height / 4; y < height * 3 / 4; ++y) {
        for (int x = width / 4; x < width * 3 / 4; ++x) picture.Pixel(x, y)[0] = 220;
    }
    return qzhost::HostTexture::FromImage(picture);
}

struct PassLine {
    double stab, fields, hist, pre, state, main, blit, debris;
};

// The printout's lines among whatever else went to standard error.
std::vector<PassLine> PassLines(const std::string& stderrText) {
    static const std::regex kLine(
        R"(passes ms: stab ([0-9.]+) fields ([0-9.]+) hist ([0-9.]+) pre ([0-9.]+) state ([0-9.]+) main ([0-9.]+))"
        R"( blit ([0-9.]+) debris ([0-9.]+)\n)");
    std::vector<PassLine> lines;
    for (auto it = std::sregex_iterator(stderrText.begin(), stderrText.end(), kLine); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        lines.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]),
                         std::stod(m[6]), std::stod(m[7]), std::stod(m[8])});
    }
    size_t starts = 0;
    for (size_t at = stderrText.find("passes ms:"); at != std::string::npos; at = stderrText.find("passes ms:", at + 1))
        ++starts;
    EXPECT_EQ(lines.size(), starts) << "a printout line out of format:\n" << stderrText;
    return lines;
}

class DiagnosticsHostTest : public FreshPluginTest {
protected:
    void SetUp() override {
        FreshPluginTest::SetUp();
        diagtest::ResetCandidates();
    }
};

TEST_F(DiagnosticsHostTest, SwitchedOffTheyMakeNothingAndPrintNothing) {
    {
        const ScopedEnvironment off({{"FX_PASS_TIMES", nullptr}, {"FX_PERF", nullptr}});
        LoadPlugin();
    }
    // Read at load only: switching on now changes nothing.
    const ScopedEnvironment late("FX_PASS_TIMES", "1");
    const qzhost::HostFramebuffer target(64, 36);
    const qzhost::HostTexture input = Picture(64, 36);
    const int queriesBefore = LiveQueries();
    void* instance = Instantiate(target);
    ASSERT_TRUE(instance);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Frame(instance, input, target), ffabi::kSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(LiveQueries(), queriesBefore);
    EXPECT_EQ(diagtest::CandidateFiles(), std::vector<std::string>{});
}

TEST_F(DiagnosticsHostTest, PassTimesPrintEveryThirtyFramesAndSkipFailedFrames) {
    {
        const ScopedEnvironment on("FX_PASS_TIMES", "");
        LoadPlugin();
    }
    const qzhost::HostFramebuffer target(320, 180);
    const qzhost::HostTexture input = Picture(320, 180);
    void* instance = Instantiate(target);
    ASSERT_TRUE(instance);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 29; ++i) ASSERT_EQ(Frame(instance, input, target), ffabi::kSuccess);
    {
        // No input texture: the frame fails before its first group and is not counted.
        qzhost::FrameInput frame(target, {input.Record()});
        frame.Input(0).handle = 0;
        EXPECT_EQ(On(target).ProcessFrame(instance, frame), ffabi::kFail);
    }
    EXPECT_EQ(PassLines(testing::internal::GetCapturedStderr()).size(), 0u);

    testing::internal::CaptureStderr();
    ASSERT_EQ(Frame(instance, input, target), ffabi::kSuccess);
    const std::vector<PassLine> first = PassLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(first.size(), 1u) << "one line after the 30th frame";
    EXPECT_GT(first[0].main, 0.0);
    EXPECT_GT(first[0].fields, 0.0);
    // No debris stage in these frames: its group opens and the frame is reported with nothing between.
    EXPECT_LT(first[0].debris, 0.05);
    EXPECT_LT(first[0].debris, first[0].main / 10.0);

    // The count starts again: the next frame prints nothing.
    testing::internal::CaptureStderr();
    ASSERT_EQ(Frame(instance, input, target), ffabi::kSuccess);
    EXPECT_EQ(PassLines(testing::internal::GetCapturedStderr()).size(), 0u);
}

// A host that times the whole call runs its own elapsed-time query around it; the groups are still timed,
// and the host's query is left running and gives its result.
TEST_F(DiagnosticsHostTest, HostTimingTheCallKeepsItsQuery) {
    {
        const ScopedEnvironment on("FX_PASS_TIMES", "");
        LoadPlugin();
    }
    const qzhost::HostFramebuffer target(64, 36);
    const qzhost::HostTexture input = Picture(64, 36);
    void* instance = Instantiate(target);
    ASSERT_TRUE(instance);
    GLuint hostQuery = 0;
    glGenQueries(1, &hostQuery);

    testing::internal::CaptureStderr();
    glBeginQuery(GL_TIME_ELAPSED, hostQuery);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(Frame(instance, input, target), ffabi::kSuccess);
    glEndQuery(GL_TIME_ELAPSED);
    EXPECT_EQ(PassLines(testing::internal::GetCapturedStderr()).size(), 1u);
    GLuint64 hostNanos = 0;
    glGetQueryObjectui64v(hostQuery, GL_QUERY_RESULT, &hostNanos);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(hostNanos, 0u);
    glDeleteQueries(1, &hostQuery);
}

// Both switched on, two instances of different sizes: every call keeps the host contract, the printout
// counts every instance-frame, and each instance appends its own lines to the one log.
TEST_F(DiagnosticsHostTest, BothOnLogEveryInstanceAndKeepTheHostContract) {
    // The log's switch is looked at while running, the pass times' only at load.
    const ScopedEnvironment perf("FX_PERF", "1");
    {
        const ScopedEnvironment passTimes("FX_PASS_TIMES", "1");
        LoadPlugin();
    }
    const qzhost::HostFramebuffer small(64, 36), large(96, 54);
    const qzhost::HostTexture smallInput = Picture(64, 36), largeInput = Picture(96, 54);
    void* first = Instantiate(small);
    void* second = Instantiate(large);
    ASSERT_TRUE(first && second);

    testing::internal::CaptureStderr();
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    while (diagtest::LogLines(diagtest::Candidate(0)).size() < 2 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
        ASSERT_EQ(Frame(first, smallInput, small), ffabi::kSuccess);
        ASSERT_EQ(Frame(second, largeInput, large), ffabi::kSuccess);
        frames += 2;
    }
    const std::vector<PassLine> printed = PassLines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(printed.size(), static_cast<size_t>(frames / 30));

    const std::vector<std::string> lines = diagtest::LogLines(diagtest::Candidate(0));
    ASSERT_EQ(lines.size(), 2u) << "after " << frames << " frames";
    const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qor Zentrelle     +(64x36|96x54)    scale 100%)"
                           R"( +[0-9.]+ fps  gpu +-?[0-9.]+ ms \(max +[0-9.]+\)  cpu +[0-9.]+ ms \(max +[0-9.]+\))");
    std::vector<std::string> sizes;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        sizes.push_back(m[1]);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::string>{"64x36", "96x54"}));
}

// An instance in each of two contexts: each context gets query names of its own, no call finds a GL
// error, the names the host reserved in either context stay untouched, and releasing an instance
// deletes every query it made there.
TEST_F(DiagnosticsHostTest, TwoContextsKeepTheirOwnQueries) {
    // The log's switch is looked at while running, the pass times' only at load.
    const ScopedEnvironment perf("FX_PERF", "1");
    {
        const ScopedEnvironment passTimes("FX_PASS_TIMES", "1");
        LoadPlugin();
    }
    const auto reserve = [](GLuint* names) {
        glGenQueries(8, names);
        return LiveQueries();
    };
    const auto untouched = [](const GLuint* names) {
        for (int i = 0; i < 8; ++i) {
            if (glIsQuery(names[i])) return false;
        }
        return true;
    };

    GLuint hostNamesHere[8];
    const int queriesHere = reserve(hostNamesHere);
    const qzhost::HostFramebuffer targetHere(64, 36);
    const qzhost::HostTexture inputHere = Picture(64, 36);
    void* here = Instantiate(targetHere);
    ASSERT_TRUE(here);

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    GLuint hostNamesThere[8];
    const int queriesThere = reserve(hostNamesThere);
    auto targetThere = std::make_unique<qzhost::HostFramebuffer>(48, 27);
    auto inputThere = std::make_unique<qzhost::HostTexture>(Picture(48, 27));
    void* there = Instantiate(*targetThere);
    ASSERT_TRUE(there);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) {
        GlTest::SetUp();
        EXPECT_EQ(Frame(here, inputHere, targetHere), ffabi::kSuccess);
        ASSERT_TRUE(other->MakeCurrent());
        EXPECT_EQ(Frame(there, *inputThere, *targetThere), ffabi::kSuccess);
    }
    EXPECT_EQ(PassLines(testing::internal::GetCapturedStderr()).size(), 2u);

    EXPECT_TRUE(untouched(hostNamesThere));
    EXPECT_GT(LiveQueries(), queriesThere);
    Deinstantiate(there, *targetThere);
    EXPECT_EQ(LiveQueries(), queriesThere) << "queries left in the second context";
    glDeleteQueries(8, hostNamesThere);
    targetThere.reset();
    inputThere.reset();
    other.reset();

    GlTest::SetUp();
    EXPECT_TRUE(untouched(hostNamesHere));
    Deinstantiate(here, targetHere);
    EXPECT_EQ(LiveQueries(), queriesHere) << "queries left in the first context";
    glDeleteQueries(8, hostNamesHere);
}

}  // namespace

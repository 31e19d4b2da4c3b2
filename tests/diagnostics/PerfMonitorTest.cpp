// The performance monitor of one instance, driven by a clock the test moves: when it switches on and off,
// where its log goes, and what each line says. GL queries are real (the shared test context).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/PerfMonitor.h"
#include "ffgl/PlugMain.h"
#include "host/GlContext.h"
#include "host/HostGl.h"
#include "tests/support/FileLockHolder.h"
#include "tests/support/HostFixture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/diagnostics/CandidateFolders.h"

namespace {

using diagtest::Candidate;
using diagtest::LogLines;

// The log line names the plug-in from the process's information record, as the plug-in's own does.
const ffglkit::PluginInfo kInfo({"QN7T", "Qor Zentrelle", 2, 1, 1, 0, ffabi::kTypeEffect, "", "", nullptr});

// Seconds that move only when the test says; counts how often it is read.
struct TestClock {
    double now = 1000.0;
    int reads = 0;
    qz::PerfMonitor::Clock Fn() {
        return [this] {
            ++reads;
            return now;
        };
    }
};

// Everything after the date and time.
std::string AfterTime(const std::string& line) {
    static const std::regex kTime(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )");
    EXPECT_TRUE(std::regex_search(line, kTime)) << line;
    return line.size() > 21 ? line.substr(21) : std::string();
}

class PerfMonitorTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        target_ = std::make_unique<qzhost::HostFramebuffer>(32, 32);
        diagtest::ResetCandidates();
    }
    void TearDown() override {
        // A test may leave its monitors on; their queries go with the test.
        for (const auto& monitor : monitors_) monitor->ReleaseQueries();
        target_.reset();
        GlTest::TearDown();
    }

    qz::PerfMonitor& Monitor(qz::PerfSwitch& perfSwitch) {
        monitors_.push_back(std::make_unique<qz::PerfMonitor>(clock_.Fn(), perfSwitch));
        return *monitors_.back();
    }
    // A switch of the test's own, fresh as at load, over these folders.
    qz::PerfSwitch& Switch(qz::FolderList& folders) {
        switches_.push_back(std::make_unique<qz::PerfSwitch>(folders));
        return *switches_.back();
    }

    // One frame that takes cpuMs of the clock and draws a little; the next frame starts step seconds after
    // this one (or when it ends, if later). The GPU is waited for, so the frame's timestamps are ready by
    // the next one.
    void Frame(qz::PerfMonitor& monitor, double step = 0.25, double cpuMs = 2.0, int width = 640, int height = 360,
               float scale = 1.0f) {
        const double start = clock_.now;
        monitor.PerfFrameBegin();
        target_->Clear(0.2f, 0.3f, 0.4f, 1.0f);
        clock_.now = start + cpuMs / 1000.0;
        monitor.PerfFrameEnd(width, height, scale);
        glFinish();
        clock_.now = std::max(start + step, clock_.now);
    }

    // Frames until the clock reaches the time; the time of each new line in the folder's log.
    std::vector<double> RunUntil(qz::PerfMonitor& monitor, double until, const std::string& folder) {
        std::vector<double> lineTimes;
        size_t lines = LogLines(folder).size();
        while (clock_.now < until) {
            const double start = clock_.now;
            Frame(monitor);
            const size_t now = LogLines(folder).size();
            for (; lines < now; ++lines) lineTimes.push_back(start);
        }
        return lineTimes;
    }

    TestClock clock_;
    qz::PerfSwitch switch_{qz::DiagnosticFolders()};
    std::unique_ptr<qzhost::HostFramebuffer> target_;

private:
    std::vector<std::unique_ptr<qz::PerfSwitch>> switches_;
    std::vector<std::unique_ptr<qz::PerfMonitor>> monitors_;
};

TEST_F(PerfMonitorTest, OffCostsOneClockReadPerFrameAndMakesNothing) {
    qz::PerfMonitor& monitor = Monitor(switch_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 600; ++i) Frame(monitor, 1.0 / 60.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(clock_.reads, 600);
    EXPECT_FALSE(monitor.On());
    EXPECT_FALSE(monitor.QueriesCreated());
    EXPECT_EQ(diagtest::CandidateFiles(), std::vector<std::string>{});
}

// The first candidate with a marker wins; "FX_PERF" alone takes the first candidate.
TEST_F(PerfMonitorTest, LogGoesToTheFirstFolderWithAMarker) {
    const struct {
        bool env;
        std::set<int> markers;
        int folder;  // -1: off
    } cases[] = {
        {false, {1, 3}, 1}, {false, {0, 2}, 0}, {true, {2}, 2}, {true, {3}, 3}, {true, {}, 0}, {false, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("case with log in folder " + std::to_string(c.folder));
        diagtest::ResetCandidates();
        for (int i : c.markers) diagtest::PutMarker(i);
        const ScopedEnvironment env("FX_PERF", c.env ? "" : nullptr);
        qz::PerfMonitor& monitor = Monitor(Switch(qz::DiagnosticFolders()));
        for (int i = 0; i < 22; ++i) Frame(monitor);
        EXPECT_EQ(monitor.On(), c.folder >= 0);
        for (int i = 0; i < diagtest::kCandidates; ++i) {
            EXPECT_EQ(LogLines(Candidate(i)).size(), i == c.folder ? 1u : 0u) << "folder " << i;
        }
    }
}

TEST_F(PerfMonitorTest, MarkerIsNoticedWhileRunningAndItsRemovalStopsTheLog) {
    qz::PerfMonitor& monitor = Monitor(switch_);
    const double start = clock_.now;
    RunUntil(monitor, start + 1.0, Candidate(1));
    EXPECT_FALSE(monitor.On());

    diagtest::PutMarker(1);
    const double created = clock_.now;
    while (!monitor.On() && clock_.now < created + 10.0) Frame(monitor);
    EXPECT_LE(clock_.now, created + 6.0) << "the marker was noticed late";
    const double on = clock_.now;

    std::vector<double> lines = RunUntil(monitor, on + 12.0, Candidate(1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0], on + 5.0, 0.3);
    EXPECT_NEAR(lines[1], on + 10.0, 0.6);

    diagtest::RemoveMarker(1);
    const double removed = clock_.now;
    lines = RunUntil(monitor, removed + 30.0, Candidate(1));
    for (double t : lines) EXPECT_LE(t, removed + 6.0) << "a line came long after the marker went";
    EXPECT_FALSE(monitor.On());
}

// A second instance that checks between the first one's scans sees the shared answer of the last scan,
// so a removal still stops both within about 6 s.
TEST_F(PerfMonitorTest, RemovalStopsEveryInstanceWithinAboutSixSeconds) {
    diagtest::PutMarker(0);
    qz::PerfMonitor& first = Monitor(switch_);
    qz::PerfMonitor& second = Monitor(switch_);
    Frame(first, 0.05);
    diagtest::RemoveMarker(0);
    const double removed = clock_.now;
    clock_.now += 2.85;
    Frame(second, 0.0);
    ASSERT_TRUE(first.On() && second.On());
    while ((first.On() || second.On()) && clock_.now < removed + 20.0) {
        Frame(first, 0.0);
        Frame(second, 0.1);
    }
    EXPECT_LE(clock_.now - removed, 6.1);
}

TEST_F(PerfMonitorTest, LineCarriesTheWindowsFigures) {
    const ScopedEnvironment env("FX_PERF", "1");
    qz::PerfMonitor& monitor = Monitor(switch_);
    // A window of one frame: no earlier frame could deliver a GPU sample.
    Frame(monitor, 0.0, 5000.0, 1280, 720, 0.75f);
    std::vector<std::string> lines = LogLines(Candidate(0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterTime(lines[0]),
              "Qor Zentrelle      1280x720   scale  75%    0.2 fps  gpu  -1.00 ms (max   0.00)  cpu 5000.00 ms "
              "(max 5000.00)");

    // 21 frames a quarter of a second apart, 2 ms each, each finished on the GPU before the next.
    for (int i = 0; i < 21; ++i) Frame(monitor, 0.25, i == 7 ? 3.5 : 2.0, 1920, 1080, 0.5f);
    lines = LogLines(Candidate(0));
    ASSERT_EQ(lines.size(), 2u);
    const std::regex kFigures(R"(Qor Zentrelle      1920x1080  scale  50%    4\.2 fps  gpu +([0-9.]+) ms \(max +([0-9.]+)\))"
                              R"(  cpu  2\.07 ms \(max  3\.50\))");
    const std::string second = AfterTime(lines[1]);
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(second, figures, kFigures)) << lines[1];
    const double gpu = std::stod(figures[1]);
    EXPECT_GE(std::stod(figures[2]), gpu);
}

TEST_F(PerfMonitorTest, SeveralInstancesAppendToOneFile) {
    const ScopedEnvironment env("FX_PERF", "");
    qz::PerfMonitor& small = Monitor(switch_);
    qz::PerfMonitor& large = Monitor(switch_);
    const double end = clock_.now + 10.6;
    while (clock_.now < end) {
        Frame(small, 0.0, 1.0, 640, 360);
        Frame(large, 0.25, 1.0, 1920, 1080);
    }
    const std::vector<std::string> lines = LogLines(Candidate(0));
    ASSERT_EQ(lines.size(), 4u);
    int smallLines = 0, largeLines = 0;
    for (const std::string& line : lines) {
        const std::string figures = AfterTime(line);
        smallLines += figures.rfind("Qor Zentrelle       640x360   scale 100%", 0) == 0;
        largeLines += figures.rfind("Qor Zentrelle      1920x1080  scale 100%", 0) == 0;
    }
    EXPECT_EQ(smallLines, 2);
    EXPECT_EQ(largeLines, 2);
}

TEST_F(PerfMonitorTest, ReleasedQueriesAreDeletedAndMadeAgainByTheNextFrame) {
    const ScopedEnvironment env("FX_PERF", "");
    const auto liveQueries = [] {
        int n = 0;
        for (GLuint name = 1; name < 1024; ++name) n += glIsQuery(name) ? 1 : 0;
        return n;
    };
    const int before = liveQueries();
    qz::PerfMonitor& monitor = Monitor(switch_);
    Frame(monitor);
    Frame(monitor);
    ASSERT_TRUE(monitor.QueriesCreated());
    EXPECT_GT(liveQueries(), before);
    monitor.ReleaseQueries();
    EXPECT_FALSE(monitor.QueriesCreated());
    EXPECT_EQ(liveQueries(), before);
    monitor.ReleaseQueries();
    Frame(monitor);
    EXPECT_TRUE(monitor.QueriesCreated());
    EXPECT_GT(liveQueries(), before);
}

// Released with another context current, the queries are left alone: there their names are the host's.
TEST_F(PerfMonitorTest, QueriesAreDeletedOnlyInTheirOwnContext) {
    const ScopedEnvironment env("FX_PERF", "");
    qz::PerfMonitor& monitor = Monitor(switch_);
    Frame(monitor);
    Frame(monitor);
    ASSERT_TRUE(monitor.QueriesCreated());

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    std::vector<GLuint> hostQueries(256);
    glGenQueries(static_cast<GLsizei>(hostQueries.size()), hostQueries.data());
    for (GLuint name : hostQueries) glQueryCounter(name, GL_TIMESTAMP);
    monitor.ReleaseQueries();
    EXPECT_FALSE(monitor.QueriesCreated());
    EXPECT_TRUE(std::all_of(hostQueries.begin(), hostQueries.end(), [](GLuint name) { return glIsQuery(name); }));
    glDeleteQueries(static_cast<GLsizei>(hostQueries.size()), hostQueries.data());
    other.reset();
    GlTest::SetUp();
}

TEST_F(PerfMonitorTest, WithoutAnyFolderTheLogGoesToTheCurrentDirectory) {
    const ScopedEnvironment env("FX_PERF", "");
    static qz::FolderList none([] { return std::vector<std::string>{}; });
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(diagtest::Scratch());
    qz::PerfMonitor& monitor = Monitor(Switch(none));
    for (int i = 0; i < 21; ++i) Frame(monitor);
    std::filesystem::current_path(before);
    EXPECT_EQ(LogLines(diagtest::Scratch()).size(), 1u);
    EXPECT_EQ(diagtest::CandidateFiles(), std::vector<std::string>{});
}

// A folder that cannot be written loses its lines without a word; the windows go on, so the first line
// once the folder is back covers only its own window.
TEST_F(PerfMonitorTest, UnwritableFolderLosesTheLineQuietly) {
    const ScopedEnvironment env("FX_PERF", "");
    std::filesystem::remove_all(Candidate(0));
    qz::PerfMonitor& monitor = Monitor(switch_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 21; ++i) Frame(monitor, 0.25);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(monitor.On());
    EXPECT_FALSE(std::filesystem::exists(Candidate(0)));

    std::filesystem::create_directories(Candidate(0));
    for (int i = 0; i < 20; ++i) Frame(monitor, 0.5);
    const std::vector<std::string> lines = LogLines(Candidate(0));
    ASSERT_EQ(lines.size(), 1u);
    // 11 frames in the 5.25 s since the lost line; counting the lost window too would give 3.1.
    EXPECT_NE(AfterTime(lines[0]).find("    2.1 fps"), std::string::npos) << lines[0];
}

}  // namespace

namespace {

// A write cut short (a full disk, here a file-size limit) is taken back: the file keeps whole lines only,
// and the next line starts on a line of its own.
TEST_F(PerfMonitorTest, LineThatCannotBeWrittenWholeIsLeftOut) {
    const ScopedEnvironment env("FX_PERF", "");
    qz::PerfMonitor& monitor = Monitor(switch_);
    const std::string log = Candidate(0) + "perf.log";
    for (int i = 0; i < 21; ++i) Frame(monitor);
    ASSERT_EQ(LogLines(Candidate(0)).size(), 1u);
    const auto size = std::filesystem::file_size(log);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit cut = old;
    cut.rlim_cur = size + 20;  // room for the start of the next line only
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    for (int i = 0; i < 20; ++i) Frame(monitor);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(std::filesystem::file_size(log), size) << "the part that was written is taken back";

    for (int i = 0; i < 20; ++i) Frame(monitor);
    std::ifstream file(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : LogLines(Candidate(0))) EXPECT_NE(AfterTime(line).find(" fps "), std::string::npos) << line;
}

}  // namespace

namespace {

// Another process holding the log's lock costs this instance lines, never a wait: each line due while the
// lock is held is left out, and the first line that gets through says how many were, once.
TEST_F(PerfMonitorTest, LinesDueWhileTheLogIsLockedAreCountedOnTheNextLine) {
    const ScopedEnvironment env("FX_PERF", "");
    qz::PerfMonitor& monitor = Monitor(switch_);
    const std::string log = Candidate(0) + "perf.log";
    // 0.25 s frames: a line every 5.25 s once the first is out.
    ASSERT_EQ(RunUntil(monitor, clock_.now + 5.1, Candidate(0)).size(), 1u);
    const struct {
        int dropped;
        const char* suffix;
    } cases[] = {{1, "  (1 earlier line dropped: log locked)"}, {2, "  (2 earlier lines dropped: log locked)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        {
            qztest::FileLockHolder holder(log);
            ASSERT_TRUE(holder.Holding());
            EXPECT_EQ(RunUntil(monitor, clock_.now + 5.25 * c.dropped, Candidate(0)).size(), 0u);
        }
        const size_t before = LogLines(Candidate(0)).size();
        ASSERT_EQ(RunUntil(monitor, clock_.now + 10.5, Candidate(0)).size(), 2u);
        const std::vector<std::string> lines = LogLines(Candidate(0));
        ASSERT_EQ(lines.size(), before + 2);
        // The line as always, the count after it.
        const std::regex kLine(R"(Qor Zentrelle       640x360   scale 100%  +[\d.]+ fps  gpu +-?[\d.]+ ms )"
                               R"(\(max +[\d.]+\)  cpu +[\d.]+ ms \(max +[\d.]+\)(.*))");
        const std::string counted = AfterTime(lines[before]);
        const std::string next = AfterTime(lines[before + 1]);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(counted, parts, kLine)) << lines[before];
        EXPECT_EQ(parts[1].str(), std::string(c.suffix));
        ASSERT_TRUE(std::regex_match(next, parts, kLine)) << lines[before + 1];
        EXPECT_EQ(parts[1].str(), "") << "counted once";
    }
}

}  // namespace

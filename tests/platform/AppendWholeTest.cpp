// The Linux log writer when its write is cut short just as another writer appends a line, when the file
// system has no locks, and when another process holds the log's lock. The program stands in for the C
// library's write, flock and ftruncate, so it is a program of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/FileLockHolder.h"

namespace {

// What the next write does instead: another writer appends its line to the file, then only the first
// `keep` bytes of the write go out, as on a full disk. `lateLine` is another writer's line that lands just
// before the next truncation, after any size check.
struct CutWrite {
    bool armed = false;
    std::string path;
    std::string otherLine;
    size_t keep = 0;
    std::string lateLine;
};
CutWrite cut;

// 0: flock does its work; otherwise it fails with this error, as on a file system without locks.
int flockError = 0;
// Every operation asked of flock, for the lock holder's child too.
std::vector<int> flockOperations;

ssize_t RealWrite(int file, const void* data, size_t size) { return syscall(SYS_write, file, data, size); }

void AppendAsAnotherWriter(const std::string& path, const std::string& line) {
    const int other = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (other < 0 || RealWrite(other, line.data(), line.size()) != ssize_t(line.size())) std::abort();
    close(other);
}

}  // namespace

extern "C" ssize_t write(int file, const void* data, size_t size) {
    if (!cut.armed) return RealWrite(file, data, size);
    cut.armed = false;
    AppendAsAnotherWriter(cut.path, cut.otherLine);
    return RealWrite(file, data, std::min(size, cut.keep));
}

extern "C" int flock(int file, int operation) noexcept {
    flockOperations.push_back(operation);
    if (flockError == 0) return static_cast<int>(syscall(SYS_flock, file, operation));
    errno = flockError;
    return -1;
}

extern "C" int ftruncate(int file, off_t length) noexcept {
    if (!cut.lateLine.empty()) AppendAsAnotherWriter(cut.path, cut.lateLine);
    cut.lateLine.clear();
    return static_cast<int>(syscall(SYS_ftruncate, file, length));
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class AppendWhole : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qz-append-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
        log_ = folder_ + "/perf.log";
    }
    void TearDown() override {
        cut = {};
        flockError = 0;
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
    std::string log_;
    const std::string first_ = "first line\n";
    const std::string line_ = "this instance's line\n";
};

TEST_F(AppendWhole, ShortWriteTakesBackOnlyItsOwnBytes) {
    const struct {
        const char* name;
        std::string otherLine;
        size_t keep;
    } cases[] = {
        {"cut short, alone", "", 5},
        {"cut short after another instance's line", "another instance's line\n", 5},
        {"nothing written after another instance's line", "another instance's line\n", 0},
        {"whole after another instance's line", "another instance's line\n", line_.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log_);
        ASSERT_EQ(platform::AppendWhole(log_, first_), platform::AppendResult::Written);
        cut = {true, log_, c.otherLine, c.keep, ""};
        const bool whole = platform::AppendWhole(log_, line_) == platform::AppendResult::Written;
        EXPECT_FALSE(cut.armed) << "the log was not written through write()";
        EXPECT_EQ(whole, c.keep == line_.size());
        EXPECT_EQ(ReadFile(log_), first_ + c.otherLine + (whole ? line_ : ""));
    }
}

// Without a lock nothing keeps other writers off the file's end, so a short write stays as it fell: a
// take-back could cut a line that lands between its size check and its truncation.
TEST_F(AppendWhole, WithoutLocksTheLogIsWrittenAndNothingIsTakenBack) {
    const std::string lateLine = "another writer's line, just before the truncation\n";
    const struct {
        const char* name;
        int error;
        size_t keep;
        platform::AppendResult result;
        std::string file;
    } cases[] = {
        {"no lock available, whole", ENOLCK, line_.size(), platform::AppendResult::Written, first_ + line_},
        {"locks not supported, whole", EOPNOTSUPP, line_.size(), platform::AppendResult::Written, first_ + line_},
        {"no lock available, cut short", ENOLCK, 5, platform::AppendResult::Failed, first_ + line_.substr(0, 5)},
        {"locks not supported, cut short", EOPNOTSUPP, 5, platform::AppendResult::Failed,
         first_ + line_.substr(0, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log_);
        ASSERT_EQ(platform::AppendWhole(log_, first_), platform::AppendResult::Written);
        cut = {true, log_, "", c.keep, lateLine};
        flockError = c.error;
        EXPECT_EQ(platform::AppendWhole(log_, line_), c.result);
        flockError = 0;
        EXPECT_EQ(ReadFile(log_), c.file);
    }
}

// Another process holds the log's lock (a second host's plug-in, a foreign program): the line is left out
// at once, with every try at the lock one that does not wait, and the next line goes in once the lock is
// free.
TEST_F(AppendWhole, LockHeldByAnotherProcessLeavesTheLineOutWithoutWaiting) {
    ASSERT_EQ(platform::AppendWhole(log_, first_), platform::AppendResult::Written);
    qztest::FileLockHolder holder(log_);
    ASSERT_TRUE(holder.Holding());
    flockOperations.clear();
    EXPECT_EQ(platform::AppendWhole(log_, line_), platform::AppendResult::Busy);
    EXPECT_EQ(ReadFile(log_), first_);
    const auto tries = std::count_if(flockOperations.begin(), flockOperations.end(),
                                     [](int operation) { return (operation & LOCK_EX) != 0; });
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 5) << "a few tries at most";
    for (int operation : flockOperations) {
        if (operation & LOCK_EX) {
            EXPECT_TRUE(operation & LOCK_NB) << "a try that waits";
        }
    }

    holder.Release();
    EXPECT_EQ(platform::AppendWhole(log_, line_), platform::AppendResult::Written);
    EXPECT_EQ(ReadFile(log_), first_ + line_);
}

}  // namespace

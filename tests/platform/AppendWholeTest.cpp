// The Linux log writer when its write is cut short just as another instance appends a line. The program
// stands in for the C library's write, so it is a program of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Platform.h"

namespace {

// What the next write does instead: another writer appends its line to the file, then only the first
// `keep` bytes of the write go out, as on a full disk.
struct CutWrite {
    bool armed = false;
    std::string path;
    std::string otherLine;
    size_t keep = 0;
};
CutWrite cut;

ssize_t RealWrite(int file, const void* data, size_t size) { return syscall(SYS_write, file, data, size); }

}  // namespace

extern "C" ssize_t write(int file, const void* data, size_t size) {
    if (!cut.armed) return RealWrite(file, data, size);
    cut.armed = false;
    const int other = open(cut.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (other < 0 || RealWrite(other, cut.otherLine.data(), cut.otherLine.size()) != ssize_t(cut.otherLine.size()))
        std::abort();
    close(other);
    return RealWrite(file, data, std::min(size, cut.keep));
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(AppendWhole, ShortWriteTakesBackOnlyItsOwnBytes) {
    char pattern[] = "/tmp/qz-append-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string log = std::string(pattern) + "/perf.log";
    const std::string first = "first line\n";
    const std::string line = "this instance's line\n";
    const struct {
        const char* name;
        std::string otherLine;
        size_t keep;
    } cases[] = {
        {"cut short, alone", "", 5},
        {"cut short after another instance's line", "another instance's line\n", 5},
        {"nothing written after another instance's line", "another instance's line\n", 0},
        {"whole after another instance's line", "another instance's line\n", line.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log);
        ASSERT_TRUE(platform::AppendWhole(log, first));
        cut = {true, log, c.otherLine, c.keep};
        const bool whole = platform::AppendWhole(log, line);
        EXPECT_FALSE(cut.armed) << "the log was not written through write()";
        EXPECT_EQ(whole, c.keep == line.size());
        EXPECT_EQ(ReadFile(log), first + c.otherLine + (whole ? line : ""));
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace

// The Windows side of the platform layer: text conversion for paths, the diagnostics' candidate
// folders, files found and appended to through UTF-8 and ANSI folder names, and writers appending at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) _putenv_s(name.c_str(), value ? value->c_str() : "");
    }
    void Set(const char* name, const std::string& value) {
        Save(name);
        _putenv_s(name, value.c_str());
    }
    void Unset(const char* name) {
        Save(name);
        _putenv_s(name, "");
    }

private:
    void Save(const char* name) { saved_.push_back({name, platform::GetEnv(name)}); }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const char* const kEnvFolders[] = {"OneDrive", "USERPROFILE", "PUBLIC"};

TEST(Utf8ToWide, ReadsUtf8AndFallsBackToTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 1252u) << "the fallback cases are written for Western European Windows";
    EXPECT_EQ(platform::Utf8ToWide(""), L"");
    EXPECT_EQ(platform::Utf8ToWide("C:\\plain"), L"C:\\plain");
    EXPECT_EQ(platform::Utf8ToWide("caf\xC3\xA9 \xE2\x82\xAC"), L"caf\u00e9 \u20ac");
    // Not UTF-8: a lone Latin-1 byte, a cut sequence, an over-long encoding. Each is read as 1252.
    EXPECT_EQ(platform::Utf8ToWide("caf\xE9"), L"caf\u00e9");
    EXPECT_EQ(platform::Utf8ToWide("\x80 \xE2\x82"), L"\u20ac \u00e2\u201a");
    EXPECT_EQ(platform::Utf8ToWide("\xC0\xAF"), L"\u00c0\u00af");
}

TEST(DiagnosticFolders, DocumentsFirstThenEachVariableThatIsSet) {
    ScopedEnv env;
    env.Set("OneDrive", "C:\\cloud");
    env.Set("USERPROFILE", "C:\\users\\vj");
    env.Set("PUBLIC", "D:\\shared");
    const std::vector<std::string> all = platform::DiagnosticFolderCandidates();
    ASSERT_EQ(all.size(), 4u);
    // Wine, like Windows, has a Documents folder for the user.
    EXPECT_GT(all[0].size(), std::string("\\QorFX\\").size());
    EXPECT_EQ(all[0].substr(all[0].size() - 7), "\\QorFX\\");
    EXPECT_TRUE(platform::PathExists(all[0].substr(0, all[0].size() - 7))) << all[0];
    EXPECT_EQ(all[1], "C:\\cloud\\Documents\\QorFX\\");
    EXPECT_EQ(all[2], "C:\\users\\vj\\Documents\\QorFX\\");
    EXPECT_EQ(all[3], "D:\\shared\\Documents\\QorFX\\");

    env.Unset("OneDrive");
    EXPECT_EQ(platform::DiagnosticFolderCandidates(),
              (std::vector<std::string>{all[0], all[2], all[3]}));
    for (const char* name : kEnvFolders) env.Unset(name);
    EXPECT_EQ(platform::DiagnosticFolderCandidates(), std::vector<std::string>{all[0]});
}

class FolderNames : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        root_ = std::string(temp) + "qz-platform-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(platform::Utf8ToWide(root_)), ignored);
    }
    // Makes <root>\<leaf>\Documents\QorFX with the ANSI file API and points PUBLIC at <root>\<leaf>.
    std::string AnsiFolderFromEnv(ScopedEnv& env, const std::string& ansiLeaf) {
        std::string folder = root_ + "\\" + ansiLeaf;
        env.Set("PUBLIC", folder);
        for (const char* part : {"", "\\Documents", "\\Documents\\QorFX"})
            EXPECT_TRUE(CreateDirectoryA((folder + part).c_str(), nullptr)) << folder + part;
        return platform::DiagnosticFolderCandidates().back();
    }
    std::string root_;
};

TEST_F(FolderNames, AnsiFolderFromTheEnvironmentFindsTheMarkerAndTakesTheLog) {
    ScopedEnv env;
    const std::string folder = AnsiFolderFromEnv(env, "caf\xE9");
    EXPECT_FALSE(platform::PathExists(folder + "perf_on"));
    std::FILE* marker = std::fopen((folder + "perf_on").c_str(), "wb");
    ASSERT_NE(marker, nullptr);
    std::fclose(marker);
    EXPECT_TRUE(platform::PathExists(folder + "perf_on"));

    for (const char* line : {"first\n", "second\n"})
        EXPECT_EQ(platform::AppendWhole(folder + "perf.log", line), platform::AppendResult::Written);
    std::FILE* log = std::fopen((folder + "perf.log").c_str(), "rb");
    ASSERT_NE(log, nullptr);
    char text[64] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    // Appended, and with no newline translation.
    EXPECT_EQ(std::string(text, read), "first\nsecond\n");
}

TEST_F(FolderNames, Utf8PathReachesTheFileSystemAsItsWideName) {
    const std::string name = root_ + "\\caf\xC3\xA9.log";
    ASSERT_EQ(platform::AppendWhole(name, "x"), platform::AppendResult::Written);
    const std::wstring wide = platform::Utf8ToWide(root_) + L"\\caf\u00e9.log";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(platform::PathExists(name));
    EXPECT_FALSE(platform::PathExists(root_ + "\\missing.log"));
}

// A lock over the whole log, held through another handle (a second host's plug-in, a foreign program).
// It lets go when told or, should the writer under test wait for it, after 30 s, so such a wait ends in a
// failed check rather than a hung run.
class WholeFileLock {
public:
    explicit WholeFileLock(const std::string& path) {
        file_ = CreateFileW(platform::Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (file_ == INVALID_HANDLE_VALUE || !release_) return;
        OVERLAPPED everything = {};
        holding_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                              &everything);
        if (holding_) keeper_ = std::thread([this] {
            WaitForSingleObject(release_, 30000);
            OVERLAPPED range = {};
            UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &range);
        });
    }
    ~WholeFileLock() {
        Release();
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        if (release_) CloseHandle(release_);
    }
    bool Holding() const { return holding_; }
    void Release() {
        if (release_) SetEvent(release_);
        if (keeper_.joinable()) keeper_.join();
        holding_ = false;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE release_ = nullptr;
    bool holding_ = false;
    std::thread keeper_;
};

std::string ReadAll(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string text;
    char chunk[4096];
    for (size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, read);
    std::fclose(file);
    return text;
}

TEST_F(FolderNames, LockHeldByAnotherHandleLeavesTheLineOutWithoutWaiting) {
    const std::string log = root_ + "\\perf.log";
    ASSERT_EQ(platform::AppendWhole(log, "first\n"), platform::AppendResult::Written);
    WholeFileLock lock(log);
    ASSERT_TRUE(lock.Holding());
    EXPECT_EQ(platform::AppendWhole(log, "second\n"), platform::AppendResult::Busy);
    lock.Release();
    EXPECT_EQ(platform::AppendWhole(log, "third\n"), platform::AppendResult::Written);
    EXPECT_EQ(ReadAll(log), "first\nthird\n");
}

// Instances made together write on almost the same schedule, each through a file handle of its own. A
// writer that finds the lock taken for longer than its few tries leaves its line out and says so; every
// line said to be written is in the log, whole and once.
TEST_F(FolderNames, WritersAppendingAtOnceLoseNoLineUnsaid) {
    const std::string log = root_ + "\\perf.log";
    constexpr int kWriters = 4;
    constexpr int kLines = 300;
    const auto line = [](int writer, int index) {
        return "writer " + std::to_string(writer) + " line " + std::to_string(index) + " " +
               std::string(100, static_cast<char>('a' + writer)) + "\n";
    };
    std::atomic<int> ready{0};
    std::vector<std::vector<platform::AppendResult>> results(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            ++ready;
            while (ready < kWriters) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) results[w].push_back(platform::AppendWhole(log, line(w, i)));
        });
    }
    for (std::thread& writer : writers) writer.join();

    const std::string text = ReadAll(log);
    std::set<std::string> expected;
    int busy = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kLines; ++i) {
            EXPECT_NE(results[w][i], platform::AppendResult::Failed) << "writer " << w << " line " << i;
            if (results[w][i] == platform::AppendResult::Written) expected.insert(line(w, i));
            busy += results[w][i] == platform::AppendResult::Busy;
        }
    }
    EXPECT_FALSE(expected.empty());
    std::printf("%d of %d lines left out while another writer held the lock\n", busy, kWriters * kLines);
    std::multiset<std::string> found;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        found.insert(text.substr(start, end - start));
        start = end;
    }
    EXPECT_EQ(found.size(), expected.size()) << "lines in the log";
    size_t broken = 0;
    for (const std::string& each : found) broken += expected.count(each) == 0 || found.count(each) != 1;
    EXPECT_EQ(broken, 0u) << "lines that are not one writer's line, once";
}

TEST_F(FolderNames, FolderThatCannotBeOpenedGivesNoFile) {
    EXPECT_EQ(platform::AppendWhole(root_ + "\\no such folder\\perf.log", "x"), platform::AppendResult::Failed);
    EXPECT_EQ(platform::AppendWhole("", "x"), platform::AppendResult::Failed);
}

}  // namespace

// What Linux and macOS share: clocks, environment, files and the log's lock. Each of them adds a
// source of its own for the GL context and the Documents folder.
#include "platform/PosixFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace platform {

int64_t MonotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool LocalTime(std::time_t t, std::tm* local) { return localtime_r(&t, local) != nullptr; }

std::optional<std::string> FolderFromEnv(const char* name) {
    std::optional<std::string> value = GetEnv(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::vector<std::string> FamilyFolders(const std::optional<std::string>& documents) {
    std::vector<std::string> folders;
    if (documents) folders.push_back(*documents + "/QorFX/");
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (const std::optional<std::string> root = FolderFromEnv(name)) folders.push_back(*root + "/Documents/QorFX/");
    }
    return folders;
}

bool PathExists(const std::string& utf8Path) {
    struct stat status;
    return !utf8Path.empty() && stat(utf8Path.c_str(), &status) == 0;
}

namespace {

// Takes back the last count bytes of the file when they are still its end: a write cut short that is
// followed by nothing. False when the file keeps them.
bool TakeBackEnd(int file, off_t count) {
    const off_t end = lseek(file, 0, SEEK_CUR);
    struct stat status;
    return end >= count && fstat(file, &status) == 0 && status.st_size == end && ftruncate(file, end - count) == 0;
}

// A render thread can spare a few milliseconds every 5 s, never the seconds another program may keep the
// log locked: the lock is tried this often, this far apart, and then the line is left out.
constexpr int kLockTries = 4;
constexpr long kLockPauseNanos = 500000;

enum class Lock { Held, Busy, Unsupported };

Lock TryLockExclusive(int file) {
    for (int attempt = 1;; ++attempt) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0) return Lock::Held;
        if (errno != EWOULDBLOCK && errno != EINTR) return Lock::Unsupported;
        if (attempt == kLockTries) return Lock::Busy;
        timespec pause = {0, kLockPauseNanos};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

AppendResult AppendWhole(const std::string& utf8Path, const std::string& text) {
    if (utf8Path.empty()) return AppendResult::Failed;
    const int file = open(utf8Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return AppendResult::Failed;
    // Every instance holds the lock from its write to its take-back, so the end a take-back finds is its own
    // write and never another instance's line. Where there are no locks the log is still written, but a
    // short write stays as it fell: nothing keeps another writer's line from landing behind it.
    const Lock lock = TryLockExclusive(file);
    if (lock == Lock::Busy) {
        close(file);
        return AppendResult::Busy;
    }
    const ssize_t written = write(file, text.data(), text.size());
    const bool whole = written == static_cast<ssize_t>(text.size());
    if (lock == Lock::Held) {
        if (!whole && written > 0) TakeBackEnd(file, written);
        flock(file, LOCK_UN);
    }
    return close(file) == 0 && whole ? AppendResult::Written : AppendResult::Failed;
}

}  // namespace platform

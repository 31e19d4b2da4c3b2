// The few things that differ per OS. One header; one source per OS, which on Linux and macOS builds on
// platform_posix.cpp.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The native handle of the GL context current on the calling thread, or null.
void* CurrentGlContext();

// Nanoseconds of a clock that never goes back.
int64_t MonotonicNanos();

// The value of an environment variable; empty optional when it is absent (an empty value is present).
std::optional<std::string> GetEnv(const char* name);

// The local calendar time of t, from a call that is safe on any thread; false when it cannot be told.
bool LocalTime(std::time_t t, std::tm* local);

// Text for a developer watching the process: the debugger output where the OS has one.
void DebugOutput(const std::string& text);

// Candidate folders for the diagnostics, in order, each ending in the path separator (UTF-8).
std::vector<std::string> DiagnosticFolderCandidates();
// Whether a file or folder exists at this UTF-8 path.
bool PathExists(const std::string& utf8Path);
// What became of a text handed to AppendWhole: written whole, left out because another writer kept the
// file locked, or not written (no file, a write that fell short).
enum class AppendResult { Written, Busy, Failed };
// Appends the text, byte for byte, to the file at this UTF-8 path, creating it, in one write that other
// processes' appends cannot split or overwrite, under the file's lock. The lock is tried a few times over a
// few milliseconds at most, then the text is left out (Busy); where the file system has no locks the text
// is written without one. A write that falls short (a full disk) is taken back, under the lock only, while
// nothing follows it; what other writers appended stays.
AppendResult AppendWhole(const std::string& utf8Path, const std::string& text);

#ifdef _WIN32
// UTF-8 to UTF-16 for the file system; bytes that are not valid UTF-8 are read in the ANSI code page,
// so folder names taken from the environment still work.
std::wstring Utf8ToWide(const std::string& utf8);
#endif

}  // namespace platform

#include "platform/Platform.h"

#include <windows.h>
#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

std::string WideToUtf8(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes) - 1);
    return utf8;
}

std::wstring ToWide(UINT codePage, DWORD flags, const std::string& bytes) {
    const int size = static_cast<int>(bytes.size());
    const int chars = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (chars <= 0) return {};
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), chars);
    return wide;
}

// The shell is looked up by name at run time so the plug-in imports only what every Windows has.
std::string DocumentsFolder() {
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    constexpr int kPersonal = 5;
    constexpr DWORD kCurrentPath = 0;
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return {};
    const auto getFolderPath =
        reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    wchar_t path[MAX_PATH] = {};
    std::string folder;
    if (getFolderPath && SUCCEEDED(getFolderPath(nullptr, kPersonal, nullptr, kCurrentPath, path)))
        folder = WideToUtf8(path);
    FreeLibrary(shell);
    return folder;
}

}  // namespace

void* CurrentGlContext() { return wglGetCurrentContext(); }

int64_t MonotonicNanos() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the remainder apart, so a long uptime cannot overflow the product.
    const LONGLONG seconds = now.QuadPart / frequency;
    const LONGLONG rest = now.QuadPart % frequency;
    return seconds * 1000000000LL + rest * 1000000000LL / frequency;
}

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool LocalTime(std::time_t t, std::tm* local) { return localtime_s(local, &t) == 0; }

void DebugOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    std::wstring wide = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8);
    return wide.empty() ? ToWide(CP_ACP, 0, utf8) : wide;
}

std::vector<std::string> DiagnosticFolderCandidates() {
    static const std::string documents = DocumentsFolder();
    std::vector<std::string> folders;
    if (!documents.empty()) folders.push_back(documents + "\\QorFX\\");
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        // An empty value would name a folder at the root of the current drive.
        const std::optional<std::string> value = GetEnv(name);
        if (value && !value->empty()) folders.push_back(*value + "\\Documents\\QorFX\\");
    }
    return folders;
}

bool PathExists(const std::string& utf8Path) {
    struct _stat status;
    return _wstat(Utf8ToWide(utf8Path).c_str(), &status) == 0;
}

namespace {

// A byte far past any log's end, locked by every instance around its write: Windows locks are mandatory,
// so a lock on the text itself would keep readers out.
constexpr DWORD kLockOffsetHigh = 0x40000000;

// A render thread can spare a few milliseconds every 5 s, never the seconds another program may keep the
// log locked: the lock is tried this often, this far apart, and then the line is left out.
constexpr int kLockTries = 4;
constexpr int64_t kLockPauseNanos = 500000;

enum class Lock { Held, Busy, Unsupported };

// Sleep's smallest step is the system tick, often 15.6 ms, so the pause between tries yields the processor
// until the clock has moved on instead.
void PauseBeforeTryingAgain() {
    const int64_t until = MonotonicNanos() + kLockPauseNanos;
    while (MonotonicNanos() < until) SwitchToThread();
}

Lock TryLockExclusive(HANDLE file, OVERLAPPED* range) {
    for (int attempt = 1;; ++attempt) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, range)) return Lock::Held;
        if (GetLastError() != ERROR_LOCK_VIOLATION) return Lock::Unsupported;
        if (attempt == kLockTries) return Lock::Busy;
        PauseBeforeTryingAgain();
    }
}

// Takes back the last count bytes of the file when it still ends where this write ended.
void TakeBackEnd(const std::wstring& path, HANDLE file, LONGLONG writeEnd, DWORD count) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart != writeEnd) return;
    // The append-only handle cannot shorten the file.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER cut;
    cut.QuadPart = writeEnd - count;
    if (SetFilePointerEx(writer, cut, nullptr, FILE_BEGIN)) SetEndOfFile(writer);
    CloseHandle(writer);
}

}  // namespace

AppendResult AppendWhole(const std::string& utf8Path, const std::string& text) {
    if (utf8Path.empty() || text.size() > MAXDWORD) return AppendResult::Failed;
    const std::wstring path = Utf8ToWide(utf8Path);
    // Append-only access: the system puts each write whole at the end, whoever else has the file open.
    // Read access is for the lock only.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return AppendResult::Failed;
    // Held from the write to its take-back, so the end a take-back finds is this write and never another
    // instance's line. It also keeps appends apart where the system only emulates appending (Wine loses
    // lines without it). Where there are no locks the log is still written, and a short write stays.
    OVERLAPPED lockRange = {};
    lockRange.OffsetHigh = kLockOffsetHigh;
    const Lock lock = TryLockExclusive(file, &lockRange);
    if (lock == Lock::Busy) {
        CloseHandle(file);
        return AppendResult::Busy;
    }
    const bool locked = lock == Lock::Held;
    LARGE_INTEGER before;
    const bool sized = GetFileSizeEx(file, &before);
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    if (!whole && written > 0 && locked && sized) TakeBackEnd(path, file, before.QuadPart + written, written);
    if (locked) UnlockFileEx(file, 0, 1, 0, &lockRange);
    return CloseHandle(file) && whole ? AppendResult::Written : AppendResult::Failed;
}

}  // namespace platform

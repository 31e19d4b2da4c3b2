#include "platform/Platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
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

bool AppendWhole(const std::string& utf8Path, const std::string& text) {
    if (utf8Path.empty() || text.size() > 0x7FFFFFFFu) return false;
    int file = -1;
    if (_wsopen_s(&file, Utf8ToWide(utf8Path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return false;
    const __int64 size = _filelengthi64(file);
    bool whole = false;
    if (size >= 0) {
        const int written = _write(file, text.data(), static_cast<unsigned>(text.size()));
        whole = written == static_cast<int>(text.size());
        if (!whole && written > 0) _chsize_s(file, size);
    }
    return _close(file) == 0 && whole;
}

}  // namespace platform

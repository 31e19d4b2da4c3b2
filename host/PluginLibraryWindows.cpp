/*
 * Opens a plug-in through the wide-character Windows calls, converting the UTF-8 paths used
 * elsewhere on the way in and out. Load gives the module and both entry points to a PluginLibrary,
 * whose destructor frees it; on failure it answers null with a reason and leaves no module loaded.
 */
#include "host/PluginLibrary.h"

#include <windows.h>

namespace qzhost {
namespace {

// The first call only measures and the second fills. The length is passed explicitly, so no
// terminator is counted; empty or failing input gives an empty string.
std::wstring Widen(const std::string& utf8) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), chars);
    return wide;
}

// Length -1 makes the count include the terminator: "ab" measures 3 bytes and is cut back to 2. A
// count of 1 is empty text and 0 a failure, and both give an empty string.
std::string Narrow(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes) - 1);
    return utf8;
}

// The error code is read first, before another system call can replace it. Without a system
// message for it, the text is just the number.
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(code);
    // The system allocated this buffer, so it is freed here; LocalFree accepts the null left when
    // no message was found.
    LocalFree(text);
    // System messages end in a line break, which would spoil the one-line reason.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    const bool bare = path.find_first_of("/\\") == std::string::npos;
    const std::wstring file = Widen(bare ? ".\\" + path : path);
    // Never a message box for a missing or broken file: a host without a user must not hang on one.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Taken before the error mode is restored, as a further system call could overwrite the last
    // error.
    const std::string reason = module ? std::string() : LastErrorText();
    SetErrorMode(previousMode);
    if (!module) {
        *error = "cannot load plug-in " + path + ": " + reason;
        return nullptr;
    }
    auto plugMain = Entry<ffabi::PlugMainFn>(module, "plugMain");
    auto setLog = Entry<void (*)(ffabi::LogFn)>(module, "SetLogCallback");
    if (!plugMain || !setLog) {
        *error = "plug-in " + path + " does not export " + (plugMain ? "SetLogCallback" : "plugMain");
        FreeLibrary(module);
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(module, path, plugMain, setLog));
}

PluginLibrary::~PluginLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

std::string ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A length equal to the buffer size means the path was cut off, so it is no use as a folder.
    if (length == 0 || length == MAX_PATH) return ".";
    std::string path = Narrow(self);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

const char* PluginFileName() { return "Qor_Zentrelle.dll"; }

}  // namespace qzhost

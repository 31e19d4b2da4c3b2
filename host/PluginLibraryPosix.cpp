/*
 * Opens a plug-in with dlopen and gives the handle and both entry points to a PluginLibrary, whose
 * destructor closes it. Load answers failure with null and a reason, and closes the handle itself
 * when an entry point is missing, because no object owns it yet.
 */
#include "host/PluginLibrary.h"

#include <dlfcn.h>

#include <filesystem>

namespace qzhost {
namespace {

std::string LastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown reason";
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // dlopen searches the library path for a name without a slash, so "a.so" is opened as
    // "./a.so".
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Drops any older error text, so a reason reported below belongs to this dlopen.
    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = "cannot load plug-in " + path + ": " + LastDlError();
        return nullptr;
    }
    auto plugMain = reinterpret_cast<ffabi::PlugMainFn>(dlsym(handle, "plugMain"));
    auto setLog = reinterpret_cast<void (*)(ffabi::LogFn)>(dlsym(handle, "SetLogCallback"));
    if (!plugMain || !setLog) {
        *error = "plug-in " + path + " does not export " + (plugMain ? "SetLogCallback" : "plugMain");
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, path, plugMain, setLog));
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

const char* PluginFileName() { return "Qor_Zentrelle.so"; }

}  // namespace qzhost

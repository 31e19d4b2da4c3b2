// A plug-in file opened the way a host opens it: by path, resolving only the two exported entry points.
#pragma once
#include <memory>
#include <string>

#include "ffgl/FFGLTypes.h"

namespace qzhost {

class PluginLibrary {
public:
    // Null with a one-line reason when the file cannot be opened or lacks an entry point.
    // A bare file name means the file in the working folder, never a library on the search path.
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error);

    // Unloads the file; the caller sends code 2 first if the plug-in was initialised.
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    ffabi::FfMixed Call(uint32_t code, ffabi::FfMixed input, void* instance) const;
    void SetLogCallback(ffabi::LogFn log) const;
    const std::string& Path() const { return path_; }

private:
    PluginLibrary(void* handle, std::string path, ffabi::PlugMainFn plugMain, void (*setLog)(ffabi::LogFn));

    void* handle_;
    std::string path_;
    ffabi::PlugMainFn plugMain_;
    void (*setLogCallback_)(ffabi::LogFn);
};

// The folder of the running program; "." when it cannot be told.
std::string ProgramFolder();
// The plug-in's file name on this OS: Qor_Zentrelle.so, Qor_Zentrelle.dll.
const char* PluginFileName();
// The plug-in file in the folder of the running program, where the build puts the tools.
std::string PluginBesideProgram();

}  // namespace qzhost

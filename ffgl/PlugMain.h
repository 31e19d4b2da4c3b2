// The plug-in's side of plugMain: the information record, the factory and the dispatch of
// every function code to the prototype or to a live instance.
#pragma once
#include <cstdint>
#include <string>

#include "ffgl/FFGLTypes.h"
#include "ffgl/Plugin.h"

namespace ffglkit {

using Factory = FFResult (*)(CFFGLPlugin** instance);

struct PluginRegistration {
    const char* id;
    const char* name;
    uint32_t apiMajor;
    uint32_t apiMinor;
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t type;
    const char* description;
    const char* about;
    Factory factory;
};

// Builds the process's information record; meant for one static object of the plug-in.
class PluginInfo {
public:
    explicit PluginInfo(const PluginRegistration& registration);
};

// The name field of the information record, up to its 16 characters; empty before registration.
std::string RegisteredName();

ffabi::FfMixed Dispatch(uint32_t code, ffabi::FfMixed input, void* instance);
void SetLogCallback(ffabi::LogFn log);

}  // namespace ffglkit

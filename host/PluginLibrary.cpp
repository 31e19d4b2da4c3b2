/*
 * Passes host calls straight to the two entry points, without null checks, because each platform's
 * Load builds an object only after finding both; the plug-in's folder and file name also come from
 * the platform code.
 */
#include "host/PluginLibrary.h"

#include <filesystem>

namespace qzhost {

PluginLibrary::PluginLibrary(void* handle, std::string path, ffabi::PlugMainFn plugMain, void (*setLog)(ffabi::LogFn))
    : handle_(handle), path_(std::move(path)), plugMain_(plugMain), setLogCallback_(setLog) {}

ffabi::FfMixed PluginLibrary::Call(uint32_t code, ffabi::FfMixed input, void* instance) const {
    return plugMain_(code, input, instance);
}

void PluginLibrary::SetLogCallback(ffabi::LogFn log) const { setLogCallback_(log); }

std::string PluginBesideProgram() { return (std::filesystem::path(ProgramFolder()) / PluginFileName()).string(); }

}  // namespace qzhost

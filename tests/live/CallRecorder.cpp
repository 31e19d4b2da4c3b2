// A stand-in plug-in file for tests of a host: forwards every call to the plug-in file named by
// QZ_RECORD_PLUGIN and appends one line per call to the file named by QZ_RECORD_LOG, e.g. "18 320x180",
// "8 2 0.8", "7 2", "17". With QZ_RECORD_FAIL=<code> it answers that code with failure itself; with
// QZ_RECORD_DIRTY=<code> it leaves a texture bound after passing that code on, as a careless plug-in does.
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffgl/FFGLTypes.h"

namespace {

struct Recorder {
    ffabi::PlugMainFn plugMain = nullptr;
    void (*setLog)(ffabi::LogFn) = nullptr;
    std::FILE* log = nullptr;
    long failCode = -1;
    long dirtyCode = -1;
    GLuint leftBound = 0;
    void* library = nullptr;

    // The host unloads this file after code 2; the file behind it goes with it.
    ~Recorder() {
        if (library) dlclose(library);
        if (log) std::fclose(log);
    }

    Recorder() {
        const char* target = std::getenv("QZ_RECORD_PLUGIN");
        const char* logPath = std::getenv("QZ_RECORD_LOG");
        const char* fail = std::getenv("QZ_RECORD_FAIL");
        const char* dirty = std::getenv("QZ_RECORD_DIRTY");
        library = target ? dlopen(target, RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (library) {
            plugMain = reinterpret_cast<ffabi::PlugMainFn>(dlsym(library, "plugMain"));
            setLog = reinterpret_cast<void (*)(ffabi::LogFn)>(dlsym(library, "SetLogCallback"));
        }
        if (logPath) log = std::fopen(logPath, "w");
        if (fail) failCode = std::strtol(fail, nullptr, 10);
        if (dirty) dirtyCode = std::strtol(dirty, nullptr, 10);
    }
};

Recorder& Get() {
    static Recorder recorder;
    return recorder;
}

std::string Describe(uint32_t code, ffabi::FfMixed input) {
    std::string line = std::to_string(code);
    if ((code == ffabi::kInstantiateGL || code == ffabi::kResize) && input.pointer) {
        const auto* viewport = static_cast<const ffabi::ViewportRecord*>(input.pointer);
        line += " " + std::to_string(viewport->width) + "x" + std::to_string(viewport->height);
    } else if (code == ffabi::kSetParameter && input.pointer) {
        const auto* record = static_cast<const ffabi::SetParamRecord*>(input.pointer);
        float value;
        std::memcpy(&value, &record->value.number, sizeof value);
        char text[32];
        std::snprintf(text, sizeof text, " %u %g", record->index, static_cast<double>(value));
        line += text;
    } else if (code == ffabi::kGetParameterDisplay || code == ffabi::kGetParameter) {
        line += " " + std::to_string(input.number);
    }
    return line;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ffabi::FfMixed plugMain(uint32_t code, ffabi::FfMixed input,
                                                                          void* instance) {
    Recorder& r = Get();
    if (r.log) {
        std::fprintf(r.log, "%s\n", Describe(code, input).c_str());
        std::fflush(r.log);
    }
    ffabi::FfMixed failure;
    failure.pointer = nullptr;
    failure.number = ffabi::kFail;
    if (!r.plugMain || static_cast<long>(code) == r.failCode) return failure;
    const ffabi::FfMixed answer = r.plugMain(code, input, instance);
    if (static_cast<long>(code) == r.dirtyCode) {
        if (!r.leftBound) glGenTextures(1, &r.leftBound);
        glBindTexture(GL_TEXTURE_2D, r.leftBound);
    }
    return answer;
}

extern "C" __attribute__((visibility("default"))) void SetLogCallback(ffabi::LogFn log) {
    if (Get().setLog) Get().setLog(log);
}

#include "platform/Platform.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>

namespace platform {

void* CurrentGlContext() {
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    // GLX is looked up at run time so the plug-in does not pull in an X11 library.
    using GetGlxContext = void* (*)();
    static const auto glx = reinterpret_cast<GetGlxContext>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
    return glx ? glx() : nullptr;
}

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

void DebugOutput(const std::string&) {
    // Linux has no debugger output channel; standard output carries the same text.
}

}  // namespace platform

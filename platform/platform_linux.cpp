#include <EGL/egl.h>
#include <dlfcn.h>

#include "platform/PosixFolders.h"

namespace platform {

void* CurrentGlContext() {
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    // GLX is looked up at run time so the plug-in does not pull in an X11 library.
    using GetGlxContext = void* (*)();
    static const auto glx = reinterpret_cast<GetGlxContext>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
    return glx ? glx() : nullptr;
}

void DebugOutput(const std::string&) {
    // Linux has no debugger output channel; standard output carries the same text.
}

std::vector<std::string> DiagnosticFolderCandidates() {
    std::optional<std::string> documents = FolderFromEnv("XDG_DOCUMENTS_DIR");
    if (!documents) {
        if (const std::optional<std::string> home = FolderFromEnv("HOME")) documents = *home + "/Documents";
    }
    return FamilyFolders(documents);
}

}  // namespace platform

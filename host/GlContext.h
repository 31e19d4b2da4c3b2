// A headless OpenGL context for the test host, the tools and the benchmarks: surfaceless EGL on Linux,
// WGL on a window that is never shown on Windows.
#pragma once
#include <memory>
#include <string>

namespace qzhost {

class GlContext {
public:
    virtual ~GlContext() = default;
    // Makes this context current on the calling thread.
    virtual bool MakeCurrent() = 0;
    // Leaves the calling thread with no current context.
    virtual void ReleaseCurrent() = 0;
    virtual void* NativeHandle() const = 0;

    // An OpenGL 4.1 core context with nothing on screen; null with a reason on failure.
    // The context is current on return, and GL entry points are loaded.
    static std::unique_ptr<GlContext> Create(std::string* error);
};

}  // namespace qzhost

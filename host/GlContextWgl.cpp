/*
 * Creates OpenGL 4.1 core contexts through WGL on a hidden window. Create calls Open, which builds
 * the window, its device context and pixel format, then a temporary context whose only use is to
 * reach the function that makes the real one. Open leaves the real context current, as glewInit in
 * Create requires. Handles are stored as soon as they exist, so after a failure at any step the
 * destructor releases just what was made.
 */
#include "host/GlContext.h"

#include <windows.h>
#include <GL/glew.h>
#include <GL/wglew.h>

namespace qzhost {
namespace {

constexpr wchar_t kWindowClass[] = L"QorZentrelleHostContext";

bool RegisterWindowClass() {
    // The static runs the registration once per process, since registering the same class name
    // again would fail. A failure is remembered too, and each later Open then stops at its first
    // step.
    static const bool registered = [] {
        WNDCLASSW windowClass = {};
        // Gives the window a device context of its own, so the pixel format set on dc_ stays with
        // it for as long as the window lives.
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass) != 0;
    }();
    return registered;
}

// WGL contexts need a window's device context even when nothing is drawn to it; the window is never shown.
class WglContext final : public GlContext {
public:
    WglContext() = default;
    // Releases in reverse order of creation: context, device context, window. DestroyWindow works
    // only on the thread that created the window, so the object must be destroyed on the thread
    // that called Create.
    ~WglContext() override {
        if (context_) {
            if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        if (dc_) ReleaseDC(window_, dc_);
        if (window_) DestroyWindow(window_);
    }
    bool MakeCurrent() override { return wglMakeCurrent(dc_, context_) == TRUE; }
    void ReleaseCurrent() override { wglMakeCurrent(nullptr, nullptr); }
    void* NativeHandle() const override { return context_; }

    bool Open(std::string* error) {
        if (!RegisterWindowClass()) return Fail(error, "cannot register the context window's class");
        window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (!window_) return Fail(error, "cannot create the context window");
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR format = {};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.iLayerType = PFD_MAIN_PLANE;
        const int chosen = dc_ ? ChoosePixelFormat(dc_, &format) : 0;
        // Must precede wglCreateContext, which needs a pixel format on the device context. Windows
        // lets a window's format be set only once, so both contexts below share this one.
        if (!chosen || !SetPixelFormat(dc_, chosen, &format)) return Fail(error, "no OpenGL pixel format");

        // wglCreateContextAttribsARB is only reachable through a context of the old kind.
        HGLRC legacy = wglCreateContext(dc_);
        if (!legacy || !wglMakeCurrent(dc_, legacy)) {
            if (legacy) wglDeleteContext(legacy);
            return Fail(error, "cannot create a first OpenGL context");
        }
        // Asked for while the temporary context is current, because wglGetProcAddress gives
        // nothing without one. A null answer leaves context_ null and is reported below, after the
        // temporary context is gone.
        const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
            reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
        const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                                  WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                                  WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                                  0};
        context_ = createContextAttribs ? createContextAttribs(dc_, nullptr, attributes) : nullptr;
        // The temporary context is unbound and deleted whether or not the real one was created, so
        // no path leaks it.
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        if (!context_) return Fail(error, "cannot create an OpenGL 4.1 core context");
        if (!MakeCurrent()) return Fail(error, "cannot make the OpenGL context current");
        return true;
    }

private:
    // Returns false so that Open can store the reason and leave in one statement; error must not
    // be null.
    static bool Fail(std::string* error, const char* reason) {
        *error = reason;
        return false;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    auto context = std::make_unique<WglContext>();
    if (!context->Open(error)) return nullptr;
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        *error = "cannot load the OpenGL entry points";
        return nullptr;
    }
    // Clears errors raised while loading, so they are not blamed on the caller's first GL calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    return context;
}

}  // namespace qzhost

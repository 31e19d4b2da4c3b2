/*
 * Creates OpenGL 4.1 core contexts through EGL without a window or surface. Create obtains the
 * shared display, binds the desktop API, creates the context, makes it current and only then loads
 * the entry points, since GLEW needs a current context. From the moment the context is wrapped in
 * its object, an early return also destroys it. The display is initialised once, kept for the
 * process and not terminated by a context's destructor, as other contexts may still use it.
 */
#include "host/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

namespace qzhost {
namespace {

class EglContext final : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglContext() override {
        // Unbinds only if this context is the current one, so destroying it leaves another context
        // current on this thread undisturbed.
        if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    bool MakeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void ReleaseCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    void* NativeHandle() const override { return context_; }

private:
    EGLDisplay display_;
    EGLContext context_;
};

// Caches the display only after eglInitialize has succeeded, so a failed attempt is tried afresh
// on the next call. error must not be null here; Create sees to that.
EGLDisplay SurfacelessDisplay(std::string* error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY) return display;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        *error = "EGL has no eglGetPlatformDisplayEXT";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
        *error = "cannot initialise the surfaceless EGL display";
        return EGL_NO_DISPLAY;
    }
    display = d;
    return display;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
    std::string scratch;
    // Lets the code below write a reason without testing for null; the text is dropped when the
    // caller wants none.
    if (!error) error = &scratch;
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    // Must come before eglCreateContext, because EGL otherwise starts out with OpenGL ES as the
    // bound API.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL cannot bind the desktop OpenGL API";
        return nullptr;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Surfaceless contexts need no config; take one when offered so drivers that insist are served.
    eglChooseConfig(display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                     EGL_CONTEXT_MINOR_VERSION, 1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    // The result of eglChooseConfig is not tested: if it finds nothing, count stays 0 and the
    // context is created without a config.
    EGLContext context = eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                          contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        *error = "cannot create an OpenGL 4.1 core context";
        return nullptr;
    }
    auto result = std::make_unique<EglContext>(display, context);
    if (!result->MakeCurrent()) {
        *error = "cannot make the OpenGL context current";
        return nullptr;
    }
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // Without a GLX display GLEW still loads every core entry point and then reports this one error.
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        *error = "cannot load the OpenGL entry points";
        return nullptr;
    }
    // Empties the error flags that loading may have raised, so the caller's first glGetError
    // speaks of its own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    return result;
}

}  // namespace qzhost

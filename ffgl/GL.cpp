#include "ffgl/GL.h"

namespace ffglex {

bool EnsureGlEntryPoints() {
    static const bool ok = [] {
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // On a context without a GLX display GLEW has loaded every core entry point before it
        // reports that it found no display; that answer counts as success.
        const bool loaded = result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY;
        // glewInit may leave an error behind from its extension probing.
        if (loaded) {
            while (glGetError() != GL_NO_ERROR) {
            }
        }
        return loaded;
    }();
    return ok;
}

}  // namespace ffglex

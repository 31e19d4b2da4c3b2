#include "ffgl/MultiTargetFramebuffer.h"

#include "ffgl/Scoped.h"
#include "platform/Platform.h"

namespace ffglex {

bool MultiTargetFramebuffer::Create(const std::vector<GLuint>& textures) {
    if (fbo != 0 || textures.size() == 0) return false;
    GLint maxBuffers = 0;
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxBuffers);
    if (textures.size() > static_cast<size_t>(maxBuffers) || textures.size() > 8) return false;
    GLenum buffers[8];
    glGenFramebuffers(1, &fbo);
    GLenum status = 0;
    {
        ScopedFBOBinding bind(fbo);
        GLsizei count = 0;
        for (GLuint texture : textures) {
            buffers[count] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(count);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[count], GL_TEXTURE_2D, texture, 0);
            ++count;
        }
        // The draw-buffer list belongs to the framebuffer object, so the host's stays as it was.
        glDrawBuffers(count, buffers);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    context = platform::CurrentGlContext();
    return true;
}

void MultiTargetFramebuffer::Release() {
    // A failed Create releases before the context is recorded; its name is the current context's.
    if (fbo != 0 && (context == nullptr || context == platform::CurrentGlContext())) glDeleteFramebuffers(1, &fbo);
    *this = MultiTargetFramebuffer{};
}

}  // namespace ffglex

#include "ffgl/RenderTarget.h"

#include "ffgl/Scoped.h"
#include "platform/Platform.h"

namespace ffglex {

bool RenderTarget::Create(GLsizei w, GLsizei h, GLenum internalFormat) {
    if (fbo != 0 || texture != 0) return false;
    // A size no texture can have would leave a GL error behind in the host's context.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;
    const GLenum pixelType = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    // A driver asked for more than it can hold answers GL_OUT_OF_MEMORY into the host's context; asked
    // through the proxy first, it says so without an error.
    GLint proxyWidth = 0;
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, pixelType, nullptr);
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    if (proxyWidth != w) return false;
    glGenTextures(1, &texture);
    {
        ScopedTextureThenZero bind(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, GL_RGBA, pixelType, nullptr);
        GLint madeWidth = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &madeWidth);
        if (madeWidth != w) {
            // The memory ran out after the proxy agreed: the driver has just raised the error of this
            // allocation, which is taken back so the host does not meet it as its own.
            glGetError();
            glDeleteTextures(1, &texture);
            texture = 0;
            return false;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenFramebuffers(1, &fbo);
    GLenum status = 0;
    {
        ScopedFBOBinding bind(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    // Judged by completeness alone: an error the host left pending is not this target's failure.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    width = w;
    height = h;
    format = internalFormat;
    context = platform::CurrentGlContext();
    return true;
}

void RenderTarget::Release() {
    // A failed Create releases before the context is recorded; its names are the current context's.
    if (context == nullptr || context == platform::CurrentGlContext()) {
        if (fbo != 0) glDeleteFramebuffers(1, &fbo);
        if (texture != 0) glDeleteTextures(1, &texture);
    }
    *this = RenderTarget{};
}

void RenderTarget::Clear(float r, float g, float b, float a) const {
    if (!Exists()) return;
    ScopedFBOBinding bind(fbo);
    ScopedViewport viewport(0, 0, width, height);
    GLfloat saved[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(saved[0], saved[1], saved[2], saved[3]);
}

}  // namespace ffglex

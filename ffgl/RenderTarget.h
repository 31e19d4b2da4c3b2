// An RGBA texture with its framebuffer: linear filtering, clamped edges.
#pragma once
#include "ffgl/GL.h"

namespace ffglex {

struct RenderTarget {
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum format = 0;
    GLuint fbo = 0;
    GLuint texture = 0;
    void* context = nullptr;  // the GL context the names belong to

    bool Exists() const { return fbo != 0; }
    // Fails when the target already exists or the framebuffer is incomplete; a failure leaves it empty.
    bool Create(GLsizei w, GLsizei h, GLenum internalFormat);
    // Deletes the GL objects and zeroes the record; harmless on an empty one. In another context than its
    // own the names belong to someone else, so the record is only zeroed.
    void Release();
    // Fills the whole target with one colour without touching the caller's bindings or viewport.
    void Clear(float r, float g, float b, float a) const;
};

}  // namespace ffglex

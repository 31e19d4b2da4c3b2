// A framebuffer over textures owned elsewhere, one colour output each, so one draw fills them all.
#pragma once
#include <vector>

#include "ffgl/GL.h"

namespace ffglex {

struct MultiTargetFramebuffer {
    GLuint fbo = 0;
    void* context = nullptr;  // the GL context the name belongs to

    bool Exists() const { return fbo != 0; }
    // Output k of a fragment shader writes textures[k]. Fails when it already exists, on more textures
    // than the context can draw into at once, or on an incomplete framebuffer; a failure leaves it empty.
    bool Create(const std::vector<GLuint>& textures);
    // Deletes the framebuffer, never the textures; in another context than its own only zeroes the record.
    void Release();
};

}  // namespace ffglex

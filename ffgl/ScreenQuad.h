// Two triangles covering the target: six vertices of uv (bytes 0-7) then xyz (bytes 8-19).
#pragma once
#include "ffgl/GL.h"

namespace ffglex {

class ScreenQuad {
public:
    ScreenQuad() = default;
    ~ScreenQuad() = default;
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;

    bool Initialise();
    // Binds and unbinds its own vertex array.
    void Draw() const;
    // The quad count times over, for a vertex shader that places each instance by gl_InstanceID.
    void DrawInstances(GLsizei count) const;
    void Release();
    bool Exists() const { return vao_ != 0; }

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    // Where the names live: released anywhere else, they are someone else's and are only forgotten.
    void* context_ = nullptr;
};

}  // namespace ffglex

/*
 * Holds a two-triangle quad spanning -1 to 1 in x and y, made once in the current GL context and
 * drawn singly or instanced. Initialise must come first, since drawing without a vertex array does
 * nothing; after Release it can be called again.
 */
#include "ffgl/ScreenQuad.h"

#include "ffgl/Scoped.h"
#include "platform/Platform.h"

namespace ffglex {
namespace {

struct QuadVertex {
    float u, v;
    float x, y, z;
};
static_assert(sizeof(QuadVertex) == 20, "the quad's vertex layout is 20 bytes");

// Both triangles run counter-clockwise, and u and v go from 0 to 1 as x and y go from -1 to 1.
constexpr QuadVertex kVertices[6] = {
    {0, 0, -1, -1, 0}, {1, 0, 1, -1, 0}, {1, 1, 1, 1, 0},
    {0, 0, -1, -1, 0}, {1, 1, 1, 1, 0},  {0, 1, -1, 1, 0},
};

}  // namespace

bool ScreenQuad::Initialise() {
    if (vao_ != 0) return true;
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    context_ = platform::CurrentGlContext();
    {
        ScopedVAOThenZero vao(vao_);
        ScopedBufferThenZero buffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // Position starts 8 bytes in, after u and v. The call also records the bound buffer in the
        // vertex array, so drawing needs only vao_.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              reinterpret_cast<const void*>(offsetof(QuadVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                              reinterpret_cast<const void*>(offsetof(QuadVertex, u)));
    }
    return true;
}

void ScreenQuad::Draw() const {
    if (vao_ == 0) return;
    ScopedVAOThenZero vao(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::DrawInstances(GLsizei count) const {
    if (vao_ == 0) return;
    ScopedVAOThenZero vao(vao_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, count);
}

void ScreenQuad::Release() {
    if (context_ == platform::CurrentGlContext()) {
        if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
        if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    }
    vao_ = vbo_ = 0;
    context_ = nullptr;
}

}  // namespace ffglex

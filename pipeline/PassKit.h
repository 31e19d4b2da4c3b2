// Building blocks of the framework's passes: ping-pong pairs, warm-up counters and the one way
// every pass draws (its target bound and sized, its inputs on numbered units, the screen quad).
#pragma once
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "ffgl/Shader.h"

namespace qz {

// A pass reads Newest(), writes Next(), then flips, so Newest() always holds the latest result.
struct PingPong {
    ffglex::RenderTarget member[2];
    int index = 0;

    ffglex::RenderTarget& Newest() { return member[index]; }
    ffglex::RenderTarget& Next() { return member[1 - index]; }
    void Flip() { index = 1 - index; }
    bool Exists() const { return member[0].Exists() && member[1].Exists(); }
    void Clear() const {
        member[0].Clear(0, 0, 0, 0);
        member[1].Clear(0, 0, 0, 0);
    }
    void Release() {
        member[0].Release();
        member[1].Release();
    }
};

// A temporal pass blends with its history only once two frames have passed since it was armed.
struct WarmUp {
    int count;

    void Arm() { count = 2; }
    float Warm() const { return count < 1 ? 1.0f : 0.0f; }
    void Step() {
        if (count > 0) --count;
    }
};

// An input of a single-purpose pass: it goes on the unit of its place in the pass's list (the first
// on unit 0), so two inputs of one pass never share a unit.
struct PassInput {
    const char* sampler;
    GLuint texture;
};

// Puts the inputs on their units and names them to program, which must be in use; when the scope ends
// the inputs' units are empty and unit 0 is active.
class ScopedPassInputs {
public:
    ScopedPassInputs(ffglex::FFGLShader& program, std::initializer_list<PassInput> inputs) : count_(inputs.size()) {
        GLuint unit = 0;
        for (const PassInput& in : inputs) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, in.texture);
            program.Set(in.sampler, static_cast<int>(unit));
            ++unit;
        }
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedPassInputs() {
        for (GLuint unit = 0; unit < count_; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedPassInputs(const ScopedPassInputs&) = delete;
    ScopedPassInputs& operator=(const ScopedPassInputs&) = delete;

private:
    size_t count_;
};

// Draws program into whatever framebuffer and viewport are current; setUniforms runs with the
// program in use. Afterwards no program is in use, the inputs' units are empty and unit 0 is active.
template <class SetUniforms>
void DrawPass(ffglex::FFGLShader& program, std::initializer_list<PassInput> inputs, const ffglex::ScreenQuad& quad,
              SetUniforms&& setUniforms) {
    ffglex::ScopedProgramThenZero use(program.GetGLID());
    const ScopedPassInputs bound(program, inputs);
    setUniforms(program);
    quad.Draw();
}

// Draws program over a width x height framebuffer; the caller's framebuffers and viewport are as
// before afterwards.
template <class SetUniforms>
void RunPassInto(ffglex::FFGLShader& program, GLuint fbo, GLsizei width, GLsizei height,
                 std::initializer_list<PassInput> inputs, const ffglex::ScreenQuad& quad, SetUniforms&& setUniforms) {
    ffglex::ScopedFBOBinding bind(fbo);
    ffglex::ScopedViewport viewport(0, 0, width, height);
    DrawPass(program, inputs, quad, std::forward<SetUniforms>(setUniforms));
}

// Draws program over all of target.
template <class SetUniforms>
void RunPass(ffglex::FFGLShader& program, const ffglex::RenderTarget& target, std::initializer_list<PassInput> inputs,
             const ffglex::ScreenQuad& quad, SetUniforms&& setUniforms) {
    RunPassInto(program, target.fbo, target.width, target.height, inputs, quad,
                std::forward<SetUniforms>(setUniforms));
}

}  // namespace qz

namespace qz {

// Releases whatever the target held and makes it anew.
inline bool Recreate(ffglex::RenderTarget& target, int width, int height, GLenum format) {
    target.Release();
    return target.Create(width, height, format);
}

}  // namespace qz

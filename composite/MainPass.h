// The main pass's bindings: the effect's program in use on its target, with the frame's fields, the
// memory parts and their uniforms on the framework's texture units, for the life of the scope. The
// caller draws inside it.
#pragma once
#include <optional>

#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "ffgl/Shader.h"
#include "pipeline/MemoryPasses.h"

namespace qz {

struct MainPassInputs {
    const ffglex::RenderTarget* target;  // cleared and drawn into; null: the bound (host) framebuffer
    GLuint input;
    float maxU, maxV;
    float fieldTexelX, fieldTexelY;
    float beatClock;
    GLuint maskField;
    GLuint physField;
    bool motion;  // the program reads the motion field
    GLuint motionField;
    bool reveal;  // the program reads the reveal field
    bool revealReady;
    GLuint revealField;
    bool inertia;  // the program reads the inertia field
    bool big;      // the inertia field was low-passed on the field grid
    GLuint inertiaField;
    const MemoryPasses* memory;
    double hostTime;
};

class MainPass {
public:
    MainPass(ffglex::FFGLShader& program, const MainPassInputs& in);
    MainPass(const MainPass&) = delete;
    MainPass& operator=(const MainPass&) = delete;

private:
    std::optional<ffglex::ScopedFBOBinding> offscreen_;
    std::optional<ffglex::ScopedViewport> offscreenViewport_;
    std::optional<ffglex::ScopedProgramThenZero> use_;
    std::optional<ffglex::ScopedUnitTextureThenZero> input_, mask_, phys_, motion_, reveal_, inertia_;
    std::optional<MainPassMemory> memory_;
};

}  // namespace qz

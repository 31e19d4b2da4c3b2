/*
 * Opens a main pass step by step in the constructor: the optional target, then the program, then
 * the uniforms and field textures, and the memory parts last. Each step is held in an optional
 * member, so bindings the frame does not need stay empty. Members are destroyed in reverse order
 * of declaration, so the textures go before the program, and the framebuffer goes last.
 */
#include "composite/MainPass.h"

#include "pipeline/TextureUnits.h"

namespace qz {

MainPass::MainPass(ffglex::FFGLShader& program, const MainPassInputs& in) {
    if (in.target) {
        in.target->Clear(0, 0, 0, 0);
        offscreen_.emplace(in.target->fbo);
        offscreenViewport_.emplace(0, 0, in.target->width, in.target->height);
    }

    // Comes before the first Set, since a uniform is written to the program in use.
    use_.emplace(program.GetGLID());
    if (in.target) {
        program.Set("resolution", static_cast<float>(in.target->width), static_cast<float>(in.target->height));
    }
    program.Set("maxUV", in.maxU, in.maxV);
    program.Set("fieldTexel", in.fieldTexelX, in.fieldTexelY);
    program.Set("beatClock", in.beatClock);
    program.Set("inputTexture", static_cast<int>(unit::kInput));
    program.Set("maskField", static_cast<int>(unit::kMaskField));
    program.Set("physField", static_cast<int>(unit::kPhysField));
    input_.emplace(unit::kInput, in.input);
    mask_.emplace(unit::kMaskField, in.maskField);
    phys_.emplace(unit::kPhysField, in.physField);
    if (in.motion) {
        program.Set("motionField", static_cast<int>(unit::kMotionField));
        motion_.emplace(unit::kMotionField, in.motionField);
    }
    if (in.reveal) {
        program.Set("fxRevealReady", in.revealReady ? 1.0f : 0.0f);
        if (in.revealReady) {
            program.Set("revealField", static_cast<int>(unit::kRevealField));
            reveal_.emplace(unit::kRevealField, in.revealField);
        }
    }
    if (in.inertia) {
        program.Set("fxInertiaPre", in.big ? 1.0f : 0.0f);
        program.Set("inertiaField", static_cast<int>(unit::kInertiaField));
        inertia_.emplace(unit::kInertiaField, in.inertiaField);
    }
    memory_.emplace(*in.memory, program, in.hostTime);
}

}  // namespace qz

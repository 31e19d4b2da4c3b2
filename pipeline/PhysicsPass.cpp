/*
 * Advances the body physics by one frame, drawing one program twice, and low-passes the newest
 * displacement in a separate call. RunInertiaLowPass reads the newest field member, so it has to
 * follow RunPhysics to see this frame's result.
 */
#include "pipeline/PhysicsPass.h"

namespace qz {

void RunPhysics(BodyPhysics& physics, const PhysicsInputs& in, const ffglex::ScreenQuad& quad) {
    // Both textures are picked before the loop and the flips wait until after it, so stage 1 reads
    // the old auxiliary state, not what stage 0 has just written.
    const GLuint previous = physics.field.Newest().texture;
    const GLuint previousAux = physics.aux.Newest().texture;
    const float texelX = 1.0f / static_cast<float>(physics.field.Newest().width);
    const float texelY = 1.0f / static_cast<float>(physics.field.Newest().height);
    const float warm = physics.warmUp.Warm();
    for (int stage = 0; stage < 2; ++stage) {
        const ffglex::RenderTarget& target = stage == 0 ? physics.aux.Next() : physics.field.Next();
        RunPass(physics.physics, target,
                {{"fieldTex", 0, in.maskField}, {"physTex", 1, previous}, {"physVTex", 2, previousAux}}, quad,
                [&](ffglex::FFGLShader& p) {
                    p.Set("fieldTexel", texelX, texelY);
                    p.Set("dt", in.frameDt);
                    p.Set("warm", warm);
                    p.Set("inertia", in.inertia);
                    p.Set("stage", static_cast<float>(stage));
                });
    }
    physics.field.Flip();
    physics.aux.Flip();
    physics.warmUp.Step();
}

void RunInertiaLowPass(BodyPhysics& physics, float aspYX, const ffglex::ScreenQuad& quad) {
    RunPass(physics.lowPass, physics.inertia, {{"physTex", 0, physics.field.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) { p.Set("aspYX", aspYX); });
}

}  // namespace qz

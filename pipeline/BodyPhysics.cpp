#include "pipeline/BodyPhysics.h"

namespace qz {

void BodyPhysics::Run(const PhysicsInputs& in, const ffglex::ScreenQuad& quad) {
    const GLuint previous = field.Newest().texture;
    const GLuint previousAux = aux.Newest().texture;
    const float texelX = 1.0f / static_cast<float>(field.Newest().width);
    const float texelY = 1.0f / static_cast<float>(field.Newest().height);
    const float warm = warmUp.Warm();
    for (int stage = 0; stage < 2; ++stage) {
        const ffglex::RenderTarget& target = stage == 0 ? aux.Next() : field.Next();
        RunPass(physics, target,
                {{"fieldTex", 0, in.maskField}, {"physTex", 1, previous}, {"physVTex", 2, previousAux}}, quad,
                [&](ffglex::FFGLShader& p) {
                    p.Set("fieldTexel", texelX, texelY);
                    p.Set("dt", in.frameDt);
                    p.Set("warm", warm);
                    p.Set("inertia", in.inertia);
                    p.Set("stage", static_cast<float>(stage));
                });
    }
    field.Flip();
    aux.Flip();
    warmUp.Step();
}

void BodyPhysics::RunLowPass(float aspYX, const ffglex::ScreenQuad& quad) {
    RunPass(lowPass, inertia, {{"physTex", 0, field.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) { p.Set("aspYX", aspYX); });
}

}  // namespace qz

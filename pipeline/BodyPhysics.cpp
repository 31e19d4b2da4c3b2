/*
 * Advances body velocity and displacement by one step per Run. The gradient pass comes first
 * because the physics pass samples its result; the physics pass then reads the newest members of
 * both pairs and draws into the other ones. RunLowPass is a separate step for after Run, since it
 * reads the newest field and overwrites the inertia target.
 */
#include "pipeline/BodyPhysics.h"

#include "kInertiaFS.h"
#include "kPhysicsFS.h"
#include "kPhysicsGradFS.h"
#include "kQuadVS.h"

namespace qz {

bool BodyPhysics::CompilePrograms(bool withInertia) {
    return physics.Compile(kQuadVS, kPhysicsFS) && gradientProgram.Compile(kQuadVS, kPhysicsGradFS) &&
           (!withInertia || lowPass.Compile(kQuadVS, kInertiaFS));
}

void BodyPhysics::Run(const PhysicsInputs& in, const ffglex::ScreenQuad& quad) {
    const GLuint previous = field.Newest().texture;
    const GLuint previousAux = aux.Newest().texture;
    const float texelX = 1.0f / static_cast<float>(field.Newest().width);
    const float texelY = 1.0f / static_cast<float>(field.Newest().height);
    const float warm = warmUp.Warm();
    RunPass(gradientProgram, gradient, {{"fieldTex", in.maskField}, {"physVTex", previousAux}}, quad,
            [&](ffglex::FFGLShader& p) {
                p.Set("fieldTexel", texelX, texelY);
                p.Set("dt", in.frameDt);
                p.Set("gradPad", kGradPad);
            });
    const ffglex::RenderTarget& next = field.Next();
    // Drawing goes to the members not being read: with index 0 the step reads member 0 and draws
    // through step[1].
    RunPassInto(physics, step[1 - field.index].fbo, next.width, next.height,
                {{"fieldTex", in.maskField},
                 {"physTex", previous},
                 {"physVTex", previousAux},
                 {"gradTex", gradient.texture}},
                quad, [&](ffglex::FFGLShader& p) {
                    // The gradient grid has its own texel size because of the padding: a field 480
                    // wide has a gradient 486 wide.
                    p.Set("gradTexel", 1.0f / static_cast<float>(gradient.width),
                          1.0f / static_cast<float>(gradient.height));
                    p.Set("gradPad", kGradPad);
                    p.Set("fieldTexel", texelX, texelY);
                    p.Set("dt", in.frameDt);
                    p.Set("warm", warm);
                    p.Set("inertia", in.inertia);
                });
    // Flipping both pairs only after the draw makes the new members the newest. Flipping just one
    // would break the index they share, and step[] would then draw into a texture being read.
    field.Flip();
    aux.Flip();
    warmUp.Step();
}

void BodyPhysics::RunLowPass(float aspYX, const ffglex::ScreenQuad& quad) {
    RunPass(lowPass, inertia, {{"physTex", field.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) { p.Set("aspYX", aspYX); });
}

}  // namespace qz

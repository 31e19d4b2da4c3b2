// Body velocity and the inertial spring on the field grid (physField, its auxiliary pair and
// inertiaField, the displacement as the main pass reads it). A step first writes the mask signal's
// gradient and change once per texel, which the step's 5 x 5 window then reads filtered, instead of
// filtering the signal six times at every window point of every texel.
#pragma once
#include <vector>

#include "ffgl/MultiTargetFramebuffer.h"
#include "pipeline/PassKit.h"

namespace qz {

struct PhysicsInputs {
    GLuint maskField;  // newest maskField member
    float frameDt;     // this frame's step
    float inertia;     // Inertia
};

struct BodyPhysics {
    // Texels of padding each side of the gradient grid: the window reaches 3 texels beyond its centre.
    static constexpr int kGradPad = 3;

    PingPong field;
    PingPong aux;
    // step[k] draws the auxiliary pair's member k and physField's member k in one pass, and the inertia
    // target with them; both pairs flip together, so their Next() members always share an index.
    ffglex::MultiTargetFramebuffer step[2];
    // The displacement's two channels: as the step writes them, for the main pass to low-pass, or
    // low-passed over them by RunLowPass for a big output.
    ffglex::RenderTarget inertia;
    // Full floats: gradients and changes reach a few hundred, where half floats keep three digits.
    ffglex::RenderTarget gradient;
    WarmUp warmUp{0};
    ffglex::FFGLShader physics;
    ffglex::FFGLShader gradientProgram;
    ffglex::FFGLShader lowPass;

    bool CompilePrograms(bool withInertia);
    void ReleasePrograms() {
        physics.FreeGLResources();
        gradientProgram.FreeGLResources();
        lowPass.FreeGLResources();
    }

    bool CreateTargets(int width, int height, bool withInertia) {
        for (int m = 0; m < 2; ++m) {
            if (!Recreate(field.member[m], width, height, GL_RGBA16F) ||
                !Recreate(aux.member[m], width, height, GL_RGBA16F)) {
                return false;
            }
            if (m == 0 && withInertia && !Recreate(inertia, width, height, GL_RG16F)) return false;
            if (m == 0 && !Recreate(gradient, width + 2 * kGradPad, height + 2 * kGradPad, GL_RGBA32F)) {
                return false;
            }
            field.member[m].Clear(0, 0, 0, 0);
            aux.member[m].Clear(0, 0, 0, 0);
            step[m].Release();
            std::vector<GLuint> outputs = {aux.member[m].texture, field.member[m].texture};
            if (withInertia) outputs.push_back(inertia.texture);
            if (!step[m].Create(outputs)) return false;
        }
        aux.index = field.index;
        warmUp.Arm();
        return true;
    }
    bool TargetsExist(bool withInertia) const {
        return field.Exists() && aux.Exists() && step[0].Exists() && step[1].Exists() && gradient.Exists() &&
               (!withInertia || inertia.Exists());
    }
    // One step from the previous frame's state into the auxiliary pair, physField and the inertia target
    // at once; both pairs flip together afterwards.
    void Run(const PhysicsInputs& in, const ffglex::ScreenQuad& quad);
    // The newest displacement low-passed into the inertia target, for a big output; aspYX is output
    // height / width.
    void RunLowPass(float aspYX, const ffglex::ScreenQuad& quad);
    void ReleaseTargets() {
        step[0].Release();
        step[1].Release();
        field.Release();
        aux.Release();
        inertia.Release();
        gradient.Release();
    }
};

}  // namespace qz

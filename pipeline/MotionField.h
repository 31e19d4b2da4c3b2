// Motion history on the field grid, read by effects through motionField. It is stepped by the mask
// field's tap pass (MaskField::Run), which reads the same four input taps.
#pragma once
#include "ffgl/MultiTargetFramebuffer.h"
#include "pipeline/PassKit.h"

namespace qz {

// Per-frame fade of a motion history, normalised to 60 frames per second; a decay of 0.999 or
// more fades as 0.999, so a history never sticks.
float MotionDecay(float decay, float frameDt);

// Luminance or alpha change at which the reveal counts a pixel as moving.
float RevealThreshold(float sens);

struct MotionField {
    PingPong field;
    // step[k] draws the mask's tap target and the field's member k in one pass.
    ffglex::MultiTargetFramebuffer step[2];
    WarmUp warmUp{0};
    // The mask tap with the motion step.
    ffglex::FFGLShader program;

    bool CompileProgram();
    // Made and cleared to zero: a new grid starts without history. maskTap is the texture the tap pass
    // writes beside the field, of the same size.
    bool CreateTargets(int width, int height, GLuint maskTap);
    bool TargetsExist() const { return field.Exists() && step[0].Exists() && step[1].Exists(); }
    void ReleaseTargets() {
        step[0].Release();
        step[1].Release();
        field.Release();
    }
};

// One step of a motion field, drawn by the mask's tap pass.
struct MotionStep {
    MotionField& motion;
    float sens;     // Motion_Sens
    float decay;    // Motion_Decay
    float frameDt;  // the previous frame's step
};

}  // namespace qz

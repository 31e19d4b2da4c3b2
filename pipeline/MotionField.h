// Motion history on the field grid, read by effects through motionField.
#pragma once
#include "pipeline/PassKit.h"

namespace qz {

// Per-frame fade of a motion history, normalised to 60 frames per second; a decay of 0.999 or
// more fades as 0.999, so a history never sticks.
float MotionDecay(float decay, float frameDt);

// Luminance or alpha change at which the reveal counts a pixel as moving.
float RevealThreshold(float sens);

struct MotionFieldInputs {
    GLuint inputTexture;
    float maxU, maxV;
    float sens;     // Motion_Sens
    float decay;    // Motion_Decay
    float frameDt;  // the previous frame's step
};

struct MotionField {
    PingPong field;
    WarmUp warmUp{0};
    ffglex::FFGLShader program;

    // Made and cleared to zero: a new grid starts without history.
    bool CreateTargets(int width, int height) {
        if (!Recreate(field.member[0], width, height, GL_RGBA16F) ||
            !Recreate(field.member[1], width, height, GL_RGBA16F)) {
            return false;
        }
        field.member[0].Clear(0, 0, 0, 0);
        field.member[1].Clear(0, 0, 0, 0);
        warmUp.Arm();
        return true;
    }
    // Writes the next member from the input and the newest member, then flips.
    void Run(const MotionFieldInputs& in, const ffglex::ScreenQuad& quad);
};

}  // namespace qz

// The motion field pass, and the per-frame factors that it shares with the motion reveal.
#pragma once
#include "pipeline/MotionField.h"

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

// Writes the next motionField member from the input and the newest member, then flips.
void RunMotionField(MotionField& motion, const MotionFieldInputs& in, const ffglex::ScreenQuad& quad);

}  // namespace qz

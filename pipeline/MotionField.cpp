/*
 * Prepares the motion history: its program, two cleared textures, and for each a framebuffer that
 * also draws into the mask tap.
 */
#include "pipeline/MotionField.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kMaskTapFS.h"
#include "kQuadVS.h"

namespace qz {

float MotionDecay(float decay, float frameDt) {
    // Fading by elapsed time: a decay of 0.9 over 1/30 s gives 0.9 * 0.9 = 0.81.
    return std::pow(std::clamp(decay, 0.0f, 0.999f), 60.0f * frameDt);
}

float RevealThreshold(float sens) { return 0.14f - sens * 0.11f; }

bool MotionField::CompileProgram() {
    std::string source = kMaskTapFS;
    source.insert(source.find('\n') + 1, "#define FX_TAP_MOTION 1\n");
    return program.Compile(kQuadVS, source);
}

bool MotionField::CreateTargets(int width, int height, GLuint maskTap) {
    for (int m = 0; m < 2; ++m) {
        if (!Recreate(field.member[m], width, height, GL_RGBA16F)) return false;
        field.member[m].Clear(0, 0, 0, 0);
        step[m].Release();
        if (!step[m].Create({maskTap, field.member[m].texture})) return false;
    }
    warmUp.Arm();
    return true;
}

}  // namespace qz

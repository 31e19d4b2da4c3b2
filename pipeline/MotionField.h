// Motion history on the field grid, read by effects through motionField.
#pragma once
#include "pipeline/PassKit.h"

namespace qz {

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
};

}  // namespace qz

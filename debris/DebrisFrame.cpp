// The debris step of the frame: what the stage needs from the framework's fields and parameters.
#include "framework/RUZizu.h"

// The braces fill the struct by position, so this list must keep the order of the fields of
// qz::DebrisFrame.
void RUZizu::DrawDebris(const OutputSize& out) {
    const GLuint maskField = mask_.field.Newest().texture;
    // "None" would give -1 here, which NextStep clamps to row 0 and so draws as the first
    // material. The caller therefore has to skip this step for "None".
    const qz::DebrisFrame frame{qz::DebrisMaterialRow(ParamOr("Material", 0.0f), autoMaterial_),
                                ParamOr("Debris", 0.0f),
                                ParamOr("Collide", 1.0f),
                                ParamOr("Ground", 1.0f),
                                ParamOr("Inertia", 1.0f),
                                frameDt_,
                                motion_,
                                physics_.field.Newest().texture,
                                maskField,
                                motion_ ? motionField_.field.Newest().texture : maskField,
                                out.hostX,
                                out.hostY,
                                out.hostWidth,
                                out.hostHeight};
    debris_.DrawDebris(frame, quad);
}

// The two physics stages and the displacement low-pass on the field grid.
#pragma once
#include "pipeline/BodyPhysics.h"

namespace qz {

struct PhysicsInputs {
    GLuint maskField;  // newest maskField member
    float frameDt;     // this frame's step
    float inertia;     // Inertia
};

// Both stages step from the previous frame's state: stage 0 into the auxiliary pair, stage 1 into
// physField. Both pairs flip together afterwards.
void RunPhysics(BodyPhysics& physics, const PhysicsInputs& in, const ffglex::ScreenQuad& quad);

// Low-passes the newest displacement into the inertia target; aspYX is output height / width.
void RunInertiaLowPass(BodyPhysics& physics, float aspYX, const ffglex::ScreenQuad& quad);

}  // namespace qz

// The picture qz-live plays when it is given no input: shapes with hard edges that move, so the effect
// has outlines to draw and motion to trail.
#pragma once
#include "host/Image.h"

namespace qzlive {

inline constexpr int kPatternWidth = 640;
inline constexpr int kPatternHeight = 360;

// The pattern at this moment, straight RGBA, opaque.
qzhost::Image DrawTestPattern(double seconds);

}  // namespace qzlive

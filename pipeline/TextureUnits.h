// The texture units the framework's programs (the main pass, the pre and state passes) read their
// samplers on. The C++ that binds a texture and the uniform naming its unit both take it from here: a
// wrong unit samples another texture and raises no GL error. A single-purpose pass (mask, physics,
// debris, ...) takes its inputs on units counted from 0 in the order it lists them (DrawPass).
#pragma once
#include "ffgl/GL.h"

namespace qz::unit {

constexpr GLuint kInput = 0;         // inputTexture
constexpr GLuint kMaskField = 1;     // maskField
constexpr GLuint kMotionField = 3;   // motionField
constexpr GLuint kPre = 4;           // preTex
constexpr GLuint kPhysField = 5;     // physField
constexpr GLuint kRevealField = 6;   // revealField
constexpr GLuint kState = 8;         // stateTex
constexpr GLuint kFirstEcho = 9;     // echoTex0..echoTex3 on 9..12
constexpr GLuint kInertiaField = 15; // inertiaField
// A copy pass's single source (src).
constexpr GLuint kCopySource = 0;

}  // namespace qz::unit

// Turns an effect's fragment text into the texts the framework compiles: the main program
// (effect wrapped by the framework) and the optional pre and state programs. Pure text work, no GL.
#pragma once
#include <string>

namespace qz {

// How the main program reads the spring displacement: PerFrame holds both ways and takes the one that
// fxInertiaPre names; the others hold one way only.
enum class InertiaPath { PerFrame = 0, LowPassHere = 1, ReadLowPassed = 2 };

// Compile-time stages of the wrapper, fixed per effect when it is set up.
struct ShaderSwitches {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
    bool brand = false;
    // False only in the variant drawn while Volume_3D is at rest: there vol3D returns its colour.
    bool volume3D = true;
    InertiaPath inertiaPath = InertiaPath::PerFrame;
};

// Redirects calls of fragile built-ins (smoothstep, normalize, sqrt, pow, atan, log2, log) to their
// guarded fx versions. A name counts as a call only when it starts an identifier and is followed,
// after spaces and tabs, by "(".
std::string RewriteCalls(const std::string& text);

// True when the effect's text leaves the body's motion to the framework: it mentions neither
// "bodyVel" nor "inertia" anywhere, comments included.
bool UsesGenericInertia(const std::string& effectText);

// True when every vol3D and vol3DPM call of the effect's text takes Volume_3D as its amount, so a
// variant without the volume shading draws the same at rest.
bool VolumeCallsTakeVolume3D(const std::string& effectText);

// Main program text, to follow the kit's header and parameter uniforms: switch defines, wrapper
// prefix, guarded math, then the rewritten library, effect (main renamed fxMainQor, i_uv read as
// fxUV) and wrapper main.
std::string BuildMainText(const std::string& effectText, const ShaderSwitches& switches,
                          const std::string& library);

// Pre- and state-pass texts: the unchanged effect with a one-line main around its fxPre / fxState.
std::string BuildPreText(const std::string& effectText, const std::string& library);
std::string BuildStateText(const std::string& effectText, const std::string& library);

}  // namespace qz

// Temporal stabilisation of a keyed input, and the motion reveal that compares two consecutive
// stabilised frames (revealField).
#pragma once
#include "pipeline/FrameSizes.h"
#include "pipeline/PassKit.h"

namespace qz {

// The stabilised copy holds the input's visible picture (not the padding of a larger texture), and on a
// scaled frame it need not be larger than the scaled output.
TargetSize StabilisedSize(int pictureWidth, int pictureHeight, float scale, int scaledWidth, int scaledHeight);

// Per-frame share of the new alpha at small changes, normalised to 60 frames per second.
float StabAlphaMin(float edgeSmooth, float frameDt);

struct Stabiliser {
    PingPong input;   // stabilised copies of the host input
    PingPong reveal;  // revealField
    WarmUp warmUp{2};
    WarmUp revealWarmUp{2};
    ffglex::FFGLShader program;
    ffglex::FFGLShader revealProgram;  // compiled on first use
    int width = 0;
    int height = 0;
    bool active = false;        // stabActive: stabilisation ran in the previous frame
    bool revealActive = false;  // the reveal was wanted in the previous frame

    // Whether this frame stabilises. A start after a frame without it, and a reveal that starts
    // again, re-arm the warm-ups.
    bool Decide(bool scopeOn, bool smoothOn, bool revealOn);
    // Makes both copies at width x height when their size differs or one is missing; a new pair
    // starts cold and drops revealField. False when a copy cannot be made.
    bool EnsureTargets(int targetWidth, int targetHeight);
    // Makes revealField at the copies' size when it is missing, cleared like the stabilised pair so
    // its cold frames start from nothing. False when it cannot be made.
    bool EnsureRevealTargets();

    // Draws the next copy from the host texture and the newest copy, then flips: the newest copy
    // is the frame's input from here on.
    // maxU, maxV: the host's picture within its texture.
    void Run(GLuint hostTexture, float maxU, float maxV, float edgeSmooth, float frameDt, const ffglex::ScreenQuad& quad);
    // Compares the two copies into the next revealField member, then flips. Runs after Run.
    void RunReveal(float sens, float decay, float frameDt, const ffglex::ScreenQuad& quad);

    void ReleaseTargets();
    void ReleasePrograms();
};

}  // namespace qz

/*
 * Keeps a keyed picture steady over time by drawing each frame from the host texture and the
 * previous result, and derives a reveal field from two consecutive results. Decide settles whether
 * a frame takes part; EnsureTargets must precede EnsureRevealTargets, which reuses its size, and
 * Run must precede RunReveal. Each pass writes one member of a pair while reading the other, then
 * flips, so results feed the next frame.
 */
#include "pipeline/Stabiliser.h"

#include <algorithm>
#include <cmath>

#include "pipeline/FrameSizes.h"
#include "pipeline/MotionField.h"

namespace qz {

// Each side is capped separately and never enlarged: a 1920 x 1080 picture scaled to 960 x 540
// gives 960 x 540.
TargetSize StabilisedSize(int pictureWidth, int pictureHeight, float scale, int scaledWidth, int scaledHeight) {
    TargetSize size{std::max(1, pictureWidth), std::max(1, pictureHeight)};
    if (IsScaled(scale)) {
        size.width = std::min(size.width, scaledWidth);
        size.height = std::min(size.height, scaledHeight);
    }
    return size;
}

// With edgeSmooth 1, a frame of 1/60 s gives 1 - 0.9 = 0.1 and one of 1/30 s gives 1 - 0.81 =
// 0.19.
float StabAlphaMin(float edgeSmooth, float frameDt) {
    return 1.0f - std::pow(std::max(0.0f, 0.9f * edgeSmooth), 60.0f * frameDt);
}

bool Stabiliser::Decide(bool scopeOn, bool smoothOn, bool revealOn) {
    if (!(scopeOn && smoothOn) && !revealOn) {
        active = false;
        revealActive = false;
        return false;
    }
    // After a pause the copies hold an old picture, so neither history may be used yet.
    if (!active) {
        warmUp.Arm();
        revealWarmUp.Arm();
    }
    active = true;
    if (revealOn && !revealActive) revealWarmUp.Arm();
    revealActive = revealOn;
    return true;
}

bool Stabiliser::EnsureTargets(int targetWidth, int targetHeight) {
    // An unchanged size returns early, which preserves the history and the warm-up progress.
    if (targetWidth == width && targetHeight == height && input.Exists()) return true;
    const bool first = Recreate(input.member[0], targetWidth, targetHeight, GL_RGBA8);
    input.member[1].Release();
    const bool made = first && input.member[1].Create(targetWidth, targetHeight, GL_RGBA8);
    // Drivers other than Mesa hand out memory as it was; the warm-up reads the history before it is written.
    if (made) input.Clear();
    // The reveal must match the copies' size, so EnsureRevealTargets has to rebuild it.
    reveal.Release();
    width = targetWidth;
    height = targetHeight;
    warmUp.Arm();
    revealWarmUp.Arm();
    return made;
}

bool Stabiliser::EnsureRevealTargets() {
    if (reveal.Exists()) return true;
    revealWarmUp.Arm();
    if (Recreate(reveal.member[0], width, height, GL_RGBA8) && Recreate(reveal.member[1], width, height, GL_RGBA8)) {
        reveal.Clear();
        return true;
    }
    reveal.Release();
    return false;
}

void Stabiliser::Run(GLuint hostTexture, float maxU, float maxV, float edgeSmooth, float frameDt,
                     const ffglex::ScreenQuad& quad) {
    RunPass(program, input.Next(), {{"inputTexture", hostTexture}, {"prevTex", input.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) {
                p.Set("maxUV", maxU, maxV);
                p.Set("amin", StabAlphaMin(edgeSmooth, frameDt));
                p.Set("warm", warmUp.Warm());
            });
    input.Flip();
    warmUp.Step();
}

void Stabiliser::RunReveal(float sens, float decay, float frameDt, const ffglex::ScreenQuad& quad) {
    // Motion needs two real stabilised frames, so both warm-ups must have run out.
    const float warm = revealWarmUp.Warm() * warmUp.Warm();
    const ffglex::RenderTarget& target = reveal.Next();
    // Run has already flipped, so input.Next() is the previous frame's copy here, not an empty
    // target.
    RunPass(revealProgram, target,
            {{"curTex", input.Newest().texture},
             {"prevTex", input.Next().texture},
             {"histTex", reveal.Newest().texture}},
            quad, [&](ffglex::FFGLShader& p) {
                p.Set("texel", 1.0f / static_cast<float>(target.width), 1.0f / static_cast<float>(target.height));
                p.Set("thr", RevealThreshold(sens));
                p.Set("decay", MotionDecay(decay, frameDt));
                p.Set("warm", warm);
            });
    reveal.Flip();
    revealWarmUp.Step();
}

void Stabiliser::ReleaseTargets() {
    input.Release();
    reveal.Release();
    width = height = 0;
    active = false;
    revealActive = false;
}

void Stabiliser::ReleasePrograms() {
    program.FreeGLResources();
    revealProgram.FreeGLResources();
}

}  // namespace qz

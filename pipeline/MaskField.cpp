/*
 * Turns the input frame into a smoothed mask in four draws: a tap into workA, a horizontal blur
 * into workB, a vertical blur back into workA, and a blend with the previous mask into the
 * ping-pong pair. When a motion step is passed, the first draw also writes the next motion member.
 * Programs and targets must exist before Run, which takes its texel size from workA.
 */
#include "pipeline/MaskField.h"

#include <cmath>
#include <string>

#include "kMaskBlurFS.h"
#include "kMaskSmoothFS.h"
#include "kMaskTapFS.h"
#include "kQuadVS.h"

namespace qz {

// The old mask's share is a power of the elapsed time, so the fade does not depend on frame rate.
// With edgeSmooth 0.5, a 1/60 s frame gives 1 - 0.45 = 0.55 and a 1/30 s frame 1 - 0.45 * 0.45 =
// 0.7975, the same as two short frames.
float MaskSmoothingMin(float edgeSmooth, float frameDt) {
    if (edgeSmooth <= 0.001f) return 1.0f;
    return 1.0f - std::pow(0.9f * edgeSmooth, 60.0f * frameDt);
}

bool MaskField::CompilePrograms() {
    std::string whole = kMaskBlurFS;
    // GLSL allows only comments and white space ahead of a #version line, so the define goes in
    // after the first newline.
    whole.insert(whole.find('\n') + 1, "#define FX_WHOLE_MASK 1\n");
    return tap.Compile(kQuadVS, kMaskTapFS) && blur.Compile(kQuadVS, kMaskBlurFS) &&
           wholeBlur.Compile(kQuadVS, whole) && smooth.Compile(kQuadVS, kMaskSmoothFS);
}

bool MaskField::CreateTargets(int width, int height) {
    // This replaces workA's texture, so a MotionField whose framebuffers were built over the old
    // one needs its CreateTargets run again.
    if (!Recreate(workA, width, height, GL_RGBA16F) || !Recreate(workB, width, height, GL_RGBA16F) ||
        !Recreate(field.member[0], width, height, GL_RGBA16F) ||
        !Recreate(field.member[1], width, height, GL_RGBA16F)) {
        return false;
    }
    // The new textures hold no earlier mask: Warm() gives 0 for the next two runs and 1 from the
    // third.
    warmUp.Arm();
    return true;
}

void MaskField::Run(const MaskFieldInputs& in, const ffglex::ScreenQuad& quad, const MotionStep* motion) {
    const float texelX = 1.0f / static_cast<float>(workA.width);
    const float texelY = 1.0f / static_cast<float>(workA.height);
    const auto setTap = [&](ffglex::FFGLShader& p) {
        p.Set("maxUV", in.maxU, in.maxV);
        p.Set("fieldTexel", texelX, texelY);
        p.Set("maskMode", in.maskMode);
        p.Set("lumaKey", in.lumaKey);
    };
    if (motion) {
        MotionField& m = motion->motion;
        // The framebuffer is the one holding the member that is not being sampled; reading and
        // writing the same texture in one draw is undefined in GL.
        RunPassInto(m.program, m.step[1 - m.field.index].fbo, workA.width, workA.height,
                    {{"inputTexture", in.inputTexture}, {"motionPrev", m.field.Newest().texture}}, quad,
                    [&](ffglex::FFGLShader& p) {
                        setTap(p);
                        p.Set("motionSens", motion->sens);
                        p.Set("motionDecay", MotionDecay(motion->decay, motion->frameDt));
                        p.Set("motionWarm", m.warmUp.Warm());
                    });
        m.field.Flip();
        m.warmUp.Step();
    } else {
        RunPass(tap, workA, {{"inputTexture", in.inputTexture}}, quad, setTap);
    }
    // The tap writes exactly 1 for every texel of a whole mask; every weighted mean of 1s is 1 again.
    const bool whole = static_cast<int>(in.maskMode + 0.5f) == 2 && shortcutWholeMask;
    ffglex::FFGLShader& blurProgram = whole ? wholeBlur : blur;
    RunPass(blurProgram, workB, {{"src", workA.texture}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("dir", texelX, 0.0f);
        p.Set("passIndex", 0.0f);
    });
    RunPass(blurProgram, workA, {{"src", workB.texture}}, quad, [&](ffglex::FFGLShader& p) {
        p.Set("dir", 0.0f, texelY);
        p.Set("passIndex", 1.0f);
    });
    RunPass(smooth, field.Next(), {{"curTex", workA.texture}, {"prevTex", field.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) {
                p.Set("amin", MaskSmoothingMin(in.edgeSmooth, in.frameDt));
                p.Set("warm", warmUp.Warm());
            });
    field.Flip();
    warmUp.Step();
}

void MaskField::ReleaseTargets() {
    workA.Release();
    workB.Release();
    field.Release();
}

void MaskField::ReleasePrograms() {
    tap.FreeGLResources();
    blur.FreeGLResources();
    wholeBlur.FreeGLResources();
    smooth.FreeGLResources();
}

}  // namespace qz

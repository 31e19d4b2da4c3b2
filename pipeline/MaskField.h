// The subject mask on the field grid: tap, two blurs and temporal smoothing.
#pragma once
#include "pipeline/MotionField.h"
#include "pipeline/PassKit.h"

namespace qz {

struct MaskFieldInputs {
    GLuint inputTexture;
    float maxU, maxV;
    float maskMode;  // 0 alpha, 1 luma key, 2 whole frame
    float lumaKey;
    float edgeSmooth;
    float frameDt;
};

struct MaskField {
    ffglex::RenderTarget workA, workB;
    PingPong field;
    WarmUp warmUp{2};
    ffglex::FFGLShader tap, blur, smooth;
    // The blurs of a whole mask (mode 2, 1 at every texel), which read only the texel itself.
    ffglex::FFGLShader wholeBlur;
    // Test hook: false blurs a whole mask tap by tap, as any other.
    bool shortcutWholeMask = true;

    bool CompilePrograms();
    bool CreateTargets(int width, int height);
    bool TargetsExist() const { return workA.Exists() && workB.Exists() && field.Exists(); }
    // With motion, the tap pass also steps that motion field (its targets made over workA).
    void Run(const MaskFieldInputs& in, const ffglex::ScreenQuad& quad, const MotionStep* motion = nullptr);
    void ReleaseTargets();
    void ReleasePrograms();
};

// Per-frame share of the new mask at small changes, normalised to 60 frames per second.
float MaskSmoothingMin(float edgeSmooth, float frameDt);

}  // namespace qz

#include "pipeline/MotionField.h"

#include <algorithm>
#include <cmath>

namespace qz {

float MotionDecay(float decay, float frameDt) {
    return std::pow(std::clamp(decay, 0.0f, 0.999f), 60.0f * frameDt);
}

float RevealThreshold(float sens) { return 0.14f - sens * 0.11f; }

void MotionField::Run(const MotionFieldInputs& in, const ffglex::ScreenQuad& quad) {
    const ffglex::RenderTarget& target = field.Next();
    RunPass(program, target, {{"inputTexture", in.inputTexture}, {"prevTex", field.Newest().texture}}, quad,
            [&](ffglex::FFGLShader& p) {
                p.Set("maxUV", in.maxU, in.maxV);
                p.Set("fieldTexel", 1.0f / static_cast<float>(target.width), 1.0f / static_cast<float>(target.height));
                p.Set("sens", in.sens);
                p.Set("decay", MotionDecay(in.decay, in.frameDt));
                p.Set("warm", warmUp.Warm());
            });
    field.Flip();
    warmUp.Step();
}

}  // namespace qz

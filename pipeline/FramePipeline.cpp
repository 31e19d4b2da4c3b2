#include <optional>

#include "ffgl/Scoped.h"
#include "framework/RUZizu.h"
#include "kCopyFS.h"
#include "kMaskBlurFS.h"
#include "kMaskSmoothFS.h"
#include "kMaskTapFS.h"
#include "kQuadVS.h"
#include "pipeline/FrameSizes.h"

bool RUZizu::InitPipeline() {
    return mask_.tap.Compile(kQuadVS, kMaskTapFS) && mask_.blur.Compile(kQuadVS, kMaskBlurFS) &&
           mask_.smooth.Compile(kQuadVS, kMaskSmoothFS);
}

bool RUZizu::EnsureFieldTargets(int width, int height) {
    if (width == fieldWidth_ && height == fieldHeight_ && mask_.workA.Exists() && mask_.workB.Exists()) return true;
    if (!mask_.CreateTargets(width, height)) return false;
    fieldWidth_ = width;
    fieldHeight_ = height;
    if (motion_ && !motionField_.CreateTargets(width, height)) return false;
    if (!physics_.CreateTargets(width, height, genericInertia_)) return false;
    previousHostTime_ = -1.0;
    return true;
}

void RUZizu::RunFieldPasses(const FrameInput& input, float maskMode, float lumaKey) {
    mask_.Run({input.texture, input.maxU, input.maxV, maskMode, lumaKey, ParamOr("Edge_Smooth", 0.8f), frameDt_},
              quad);
    frameDt_ = qz::NextFrameDt(GetHostTime(), &previousHostTime_);
}

FFResult RUZizu::RenderFrame(const ffabi::FrameRecord* frame) {
    if (!frame || frame->inputCount < 1 || !frame->inputs || !frame->inputs[0]) return FF_FAIL;
    const ffabi::TextureRecord& texture = *frame->inputs[0];
    if (texture.handle == 0 || texture.hardwareWidth == 0 || texture.hardwareHeight == 0) return FF_FAIL;
    const FrameInput input{texture.handle, static_cast<float>(texture.width) / static_cast<float>(texture.hardwareWidth),
                           static_cast<float>(texture.height) / static_cast<float>(texture.hardwareHeight)};

    if (!EnsureFieldTargets(qz::kFieldWidth, qz::FieldGridHeight(currentViewport.width, currentViewport.height))) {
        return FF_FAIL;
    }
    const ffglqs::Param* scope = FindParam("Scope");
    const float maskMode = scope && scope->GetValue() < 0.5f ? 2.0f : ParamOr("Mask_Source", 0.0f);
    const float lumaKey = ParamOr("Luma_Key", 0.12f);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const ffglqs::Param* renderScale = FindParam("Render_Scale");
    const float scale = qz::ComputeRenderScale(
        renderScale ? std::optional<float>(renderScale->GetValue()) : std::nullopt, viewport[2], viewport[3]);
    const qz::ScaledSize scaled = qz::ScaleOutput(viewport[2], viewport[3], scale);
    const OutputSize out{viewport[0],   viewport[1],    viewport[2], viewport[3], scale,
                         scaled.width, scaled.height, qz::IsBigOutput(genericInertia_, scaled.width, scaled.height)};

    RunFieldPasses(input, maskMode, lumaKey);
    OnFieldsDone();

    const bool offscreen = ChooseScaledTarget(out);
    DrawMainPass(input, out);
    if (offscreen) BlitScaledTarget(out);
    return FF_SUCCESS;
}

bool RUZizu::ChooseScaledTarget(const OutputSize& out) {
    if (qz::IsScaled(out.scale)) {
        if (!copyProgram_.IsReady() && !copyCompileFailed_) copyCompileFailed_ = !copyProgram_.Compile(kQuadVS, kCopyFS);
        if (copyProgram_.IsReady() && qz::AcquirePooledTarget(scaledTarget_, out.scaledWidth, out.scaledHeight)) {
            scaledTargetWidth_ = out.scaledWidth;
            scaledTargetHeight_ = out.scaledHeight;
            return true;
        }
    }
    scaledTargetWidth_ = scaledTargetHeight_ = 0;
    return false;
}

void RUZizu::BlitScaledTarget(const OutputSize& out) {
    ffglex::ScopedViewport viewport(out.hostX, out.hostY, out.hostWidth, out.hostHeight);
    ffglex::ScopedShaderBinding use(copyProgram_.GetGLID());
    copyProgram_.Set("src", 0);
    ffglex::ScopedUnitTexture src(0, qz::PooledRenderTarget(scaledTarget_).texture);
    quad.Draw();
}

void RUZizu::ReleasePipeline() {
    mask_.ReleasePrograms();
    mask_.ReleaseTargets();
    motionField_.program.FreeGLResources();
    motionField_.field.Release();
    physics_.physics.FreeGLResources();
    physics_.lowPass.FreeGLResources();
    physics_.ReleaseTargets();
    copyProgram_.FreeGLResources();
    qz::ReleasePooledTarget(scaledTarget_);
    scaledTargetWidth_ = scaledTargetHeight_ = 0;
    fieldWidth_ = fieldHeight_ = 0;
    copyCompileFailed_ = false;
    revealCompileFailed_ = false;
}

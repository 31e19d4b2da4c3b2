#include <optional>

#include "ffgl/Scoped.h"
#include "framework/RUZizu.h"
#include "pipeline/FrameSizes.h"

void RUZizu::DrawMainPass(const FrameInput& input, const OutputSize& out, MainOutput output) {
    const float barPhase = GetBarPhase();
    if (barPhase < lastBarPhase_ - 0.5f) barCount_ += 1.0;
    lastBarPhase_ = barPhase;

    std::optional<ffglex::ScopedFBOBinding> offscreen;
    std::optional<ffglex::ScopedViewport> offscreenViewport;
    const ffglex::RenderTarget* target = output == MainOutput::Debris   ? &debris_.EffectTarget()
                                         : output == MainOutput::Scaled ? &qz::PooledRenderTarget(scaledTarget_)
                                                                        : nullptr;
    if (target) {
        target->Clear(0, 0, 0, 0);
        offscreen.emplace(target->fbo);
        offscreenViewport.emplace(0, 0, target->width, target->height);
    }

    ffglex::ScopedShaderBinding use(shader.GetGLID());
    if (target) shader.Set("resolution", static_cast<float>(target->width), static_cast<float>(target->height));
    shader.Set("maxUV", input.maxU, input.maxV);
    shader.Set("fieldTexel", 1.0f / static_cast<float>(fieldWidth_), 1.0f / static_cast<float>(fieldHeight_));
    shader.Set("beatClock", qz::BeatClockAt(barCount_, barPhase));
    shader.Set("inputTexture", 0);
    shader.Set("maskField", 1);
    shader.Set("physField", 5);
    ffglex::ScopedUnitTexture inputUnit(0, input.texture);
    ffglex::ScopedUnitTexture maskUnit(1, mask_.field.Newest().texture);
    ffglex::ScopedUnitTexture physUnit(5, physics_.field.Newest().texture);
    std::optional<ffglex::ScopedUnitTexture> motionUnit;
    if (motion_) {
        shader.Set("motionField", 3);
        motionUnit.emplace(3, motionField_.field.Newest().texture);
    }
    std::optional<ffglex::ScopedUnitTexture> revealUnit;
    if (motionReveal_) {
        const bool revealReady = stab_.reveal.Newest().Exists();
        shader.Set("fxRevealReady", revealReady ? 1.0f : 0.0f);
        if (revealReady) {
            shader.Set("revealField", 6);
            revealUnit.emplace(6, stab_.reveal.Newest().texture);
        }
    }
    std::optional<ffglex::ScopedUnitTexture> inertiaUnit;
    if (genericInertia_) {
        shader.Set("fxInertiaPre", out.big ? 1.0f : 0.0f);
        if (out.big) {
            shader.Set("inertiaField", 15);
            inertiaUnit.emplace(15, physics_.inertia.texture);
        }
    }

    const qz::MainPassMemory memoryUnits(memory_, shader, GetHostTime());

    if (brand_) OnBrandBegin(shader.GetGLID());
    OnMainDrawBegin();
    quad.Draw();
    OnMainDrawEnd();
    if (brand_) OnBrandEnd();
}

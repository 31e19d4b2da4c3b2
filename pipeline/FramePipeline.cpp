#include "ffgl/Scoped.h"
#include "framework/RUZizu.h"

bool RUZizu::InitPipeline() { return true; }

FFResult RUZizu::RenderFrame(const ffabi::FrameRecord* frame) {
    if (!frame || frame->inputCount < 1 || !frame->inputs || !frame->inputs[0]) return FF_FAIL;
    const ffabi::TextureRecord& input = *frame->inputs[0];
    if (input.handle == 0 || input.hardwareWidth == 0 || input.hardwareHeight == 0) return FF_FAIL;

    const float barPhase = GetBarPhase();
    if (barPhase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = barPhase;

    shader.Set("maxUV", static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth),
               static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight));
    shader.Set("beatClock", barCount_ + barPhase);
    shader.Set("inputTexture", 0);
    ffglex::ScopedUnitTexture inputUnit(0, input.handle);
    OnMainDrawBegin();
    quad.Draw();
    OnMainDrawEnd();
    return FF_SUCCESS;
}

void RUZizu::ReleasePipeline() {}

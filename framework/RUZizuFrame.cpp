// RUZizu's frame: its passes' resources made and released, and RenderFrame with every step it runs, in
// the order of the frame. Each step hands a stage (pipeline/, composite/, debris/) explicit inputs.
#include <algorithm>

#include "composite/MainPass.h"
#include "ffgl/Scoped.h"
#include "framework/RUZizu.h"
#include "kCopyFS.h"
#include "kQuadVS.h"
#include "kRevealFS.h"
#include "kStabFS.h"
#include "pipeline/FrameSizes.h"
#include "pipeline/TextureUnits.h"

namespace {

// Every parameter the frame's steps read, with the value a step takes when the effect has no such
// parameter.
struct FrameParamRead {
    const char* name;
    float fallback;
    float RUZizu::FrameParams::*value;
};
using P = RUZizu::FrameParams;
const FrameParamRead kFrameParamReads[] = {
    {"Scope", 1.0f, &P::scope},  // none: as "Person", the mask source decides
    {"Mask_Source", 0.0f, &P::maskSource},
    {"Luma_Key", 0.12f, &P::lumaKey},
    {"Render_Scale", 0.0f, &P::renderScale},  // "Auto"
    {"Edge_Smooth", 0.8f, &P::edgeSmooth},
    {"Motion_Mode", 0.0f, &P::motionMode},
    {"Motion", 1.0f, &P::motion},
    {"Motion_Sens", 0.6f, &P::revealSens},    // the reveal's defaults, as SetupEffect adds these
    {"Motion_Decay", 0.92f, &P::revealDecay},  // for it; not the motion field's (below), on purpose
    {"Motion_Sens", 0.5f, &P::motionSens},     // the motion field's own defaults, for an effect with
    {"Motion_Decay", 0.9f, &P::motionDecay},   // the field but not these parameters
    {"Inertia", 1.0f, &P::inertia},
    {"Material", 0.0f, &P::material},
    {"Debris", 0.0f, &P::debris},
    {"Collide", 1.0f, &P::collide},
    {"Ground", 1.0f, &P::ground},
};

// The stage's passes are timed as the debris group's own, in the same order.
void BeginDebrisStagePassTiming(qz::DebrisStagePass pass) {
    static_assert(static_cast<int>(qz::DebrisStagePass::Simulation) == static_cast<int>(qz::DebrisPass::Simulation) &&
                      static_cast<int>(qz::DebrisStagePass::Atlas) == static_cast<int>(qz::DebrisPass::Atlas) &&
                      static_cast<int>(qz::DebrisStagePass::Pieces) == static_cast<int>(qz::DebrisPass::Pieces) &&
                      static_cast<int>(qz::DebrisStagePass::Composite) == static_cast<int>(qz::DebrisPass::Composite),
                  "the stage's passes and the timer's debris passes are listed alike");
    qz::BeginDebrisPassTiming(static_cast<qz::DebrisPass>(pass));
}

}  // namespace

bool RUZizu::InitPipeline() {
    passTimer_.Take();
    debris_.SetPassMark(qz::PassTimingEnabled() ? BeginDebrisStagePassTiming : nullptr);
    // Made ahead, so a knob turned up mid-set finds its program ready; one that fails leaves the full
    // program to draw in its place.
    for (int variant = 0; variant < kMainVariants; ++variant) {
        mainVariants_[variant].Compile(VertexShaderText(), BuildFragmentSource(mainTexts_[variant]));
    }
    // So too the debris programs, one per material shape; a failure there keeps only the debris off.
    debris_.CompilePrograms();
    return mask_.CompilePrograms() && (!motion_ || motionField_.CompileProgram()) &&
           memory_.CompilePrograms(VertexShaderText(), StateEnabled() ? BuildFragmentSource(stateText_) : "",
                                   PreEnabled() ? BuildFragmentSource(preText_) : "") &&
           physics_.CompilePrograms(genericInertia_) && stab_.program.Compile(kQuadVS, kStabFS);
}

bool RUZizu::FieldTargetsExist() const {
    return mask_.TargetsExist() && (!motion_ || motionField_.TargetsExist()) && physics_.TargetsExist(genericInertia_);
}

bool RUZizu::EnsureFieldTargets(int width, int height) {
    if (width == fieldWidth_ && height == fieldHeight_ && FieldTargetsExist()) return true;
    // The size is stored only once every target exists, so a failed creation is tried again next frame.
    fieldWidth_ = fieldHeight_ = 0;
    if (!mask_.CreateTargets(width, height)) return false;
    if (motion_ && !motionField_.CreateTargets(width, height, mask_.workA.texture)) return false;
    if (!physics_.CreateTargets(width, height, genericInertia_)) return false;
    fieldWidth_ = width;
    fieldHeight_ = height;
    previousHostTime_ = -1.0;
    return true;
}

RUZizu::FrameParams RUZizu::ReadFrameParams() const {
    FrameParams p;
    for (const FrameParamRead& read : kFrameParamReads) p.*read.value = ParamOr(read.name, read.fallback);
    const ffglqs::Param* delay = HistoryCount() > 0 ? FindParam("Delay") : nullptr;
    if (delay) p.delay = PassValue(*delay);
    return p;
}

RUZizu::FrameInput RUZizu::StabiliseInput(const ffabi::TextureRecord& texture, const Frame& frame) {
    const FrameParams& p = frame.params;
    const OutputSize& out = frame.out;
    const bool revealOn = motionReveal_ && p.motionMode > 0.5f && p.motion > 0.001f;
    if (!stab_.Decide(p.scope >= 0.5f, p.edgeSmooth > 0.001f, revealOn)) return frame.input;

    const qz::TargetSize size =
        qz::StabilisedSize(static_cast<int>(texture.width), static_cast<int>(texture.height), out.scale,
                           out.scaledWidth, out.scaledHeight);
    if (!stab_.EnsureTargets(size.width, size.height)) return frame.input;
    bool reveal = false;
    if (revealOn) {
        if (!stab_.revealProgram.IsReady() && !revealCompileFailed_) {
            revealCompileFailed_ = !stab_.revealProgram.Compile(kQuadVS, kRevealFS);
        }
        reveal = stab_.revealProgram.IsReady() && stab_.EnsureRevealTargets();
    }
    stab_.Run(frame.input.texture, frame.input.maxU, frame.input.maxV, p.edgeSmooth, frame.earlierDt, quad);
    if (reveal) stab_.RunReveal(p.revealSens, p.revealDecay, frame.earlierDt, quad);
    // The copy holds just the picture, so it fills its texture.
    return {stab_.input.Newest().texture, 1.0f, 1.0f};
}

void RUZizu::RunFieldPasses(const FrameInput& input, const Frame& frame) {
    const FrameParams& p = frame.params;
    const float maskMode = p.scope < 0.5f ? 2.0f : p.maskSource;
    const qz::MotionStep motion{motionField_, p.motionSens, p.motionDecay, frame.earlierDt};
    mask_.Run({input.texture, input.maxU, input.maxV, maskMode, p.lumaKey, p.edgeSmooth, frame.earlierDt}, quad,
              motion_ ? &motion : nullptr);
    physics_.Run({mask_.field.Newest().texture, frame.dt, p.inertia}, quad);
    const OutputSize& out = frame.out;
    if (genericInertia_ && p.inertia > 0.0f && out.big) {
        const float aspYX = static_cast<float>(out.hostHeight) / static_cast<float>(std::max(1, out.hostWidth));
        physics_.RunLowPass(aspYX, quad);
    }
}

qz::MemoryFrame RUZizu::MemoryFrameOf(const FrameInput& input, const Frame& frame) {
    const OutputSize& out = frame.out;
    qz::MemoryFrame f;
    f.input = input.texture;
    f.maxU = input.maxU;
    f.maxV = input.maxV;
    f.width = out.hostWidth;
    f.height = out.hostHeight;
    f.scaled = {out.scaledWidth, out.scaledHeight, out.rawScaledHeight};
    f.hostTime = GetHostTime();
    // The main pass counts this frame's bar later; the memory passes see the count so far.
    f.beatClock = qz::BeatClockAt(barCount_, GetBarPhase());
    f.delay = frame.params.delay;
    f.maskField = mask_.field.Newest().texture;
    f.fieldTexelX = 1.0f / static_cast<float>(fieldWidth_);
    f.fieldTexelY = 1.0f / static_cast<float>(fieldHeight_);
    f.motionField = motion_ ? motionField_.field.Newest().texture : 0;
    f.physField = physics_.field.Newest().texture;
    f.standardUniforms = [this](ffglex::FFGLShader& program) { SetStandardUniforms(program); };
    return f;
}

FFResult RUZizu::RenderFrame(const ffabi::FrameRecord* record) {
    if (!record || record->inputCount < 1 || !record->inputs || !record->inputs[0]) return FF_FAIL;
    const ffabi::TextureRecord& texture = *record->inputs[0];
    if (texture.handle == 0 || texture.hardwareWidth == 0 || texture.hardwareHeight == 0) return FF_FAIL;
    // A name the host deleted or never made would leave an error in its context on binding.
    if (!glIsTexture(texture.handle)) return FF_FAIL;

    // Every pass below restores what it binds; the frame asks the driver for the bindings once.
    const ffglex::ScopedKnownBindings bindings;
    const ffglex::ScopedDepthTestOff noDepth;
    const qz::GridSize grid = qz::FieldGridSize(currentViewport.width, currentViewport.height);
    if (!EnsureFieldTargets(grid.width, grid.height)) return FF_FAIL;

    Frame frame;
    frame.input = {texture.handle, static_cast<float>(texture.width) / static_cast<float>(texture.hardwareWidth),
                   static_cast<float>(texture.height) / static_cast<float>(texture.hardwareHeight)};
    frame.params = ReadFrameParams();
    const GLint* viewport = bindings.Current().viewport;  // the host's, as the frame began
    perf_.PerfFrameBegin();
    const float scale = qz::ComputeRenderScale(frame.params.renderScale, viewport[2], viewport[3]);
    const qz::ScaledSize scaled = qz::ScaleOutput(viewport[2], viewport[3], scale);
    frame.out = {viewport[0], viewport[1], viewport[2], viewport[3], scale, scaled.width, scaled.height, bigOutput_,
                 scaled.rawHeight};
    frame.earlierDt = frameDt_;
    frameDt_ = frame.dt = qz::NextFrameDt(GetHostTime(), &previousHostTime_);

    qz::BeginPassTiming(qz::PassGroup::Stab);
    const FrameInput current = StabiliseInput(texture, frame);
    qz::BeginPassTiming(qz::PassGroup::Fields);
    RunFieldPasses(current, frame);
    OnFieldsDone();

    const qz::MemoryFrame memory = MemoryFrameOf(current, frame);
    qz::BeginPassTiming(qz::PassGroup::Hist);
    memory_.CaptureHistory(memory, quad);
    qz::BeginPassTiming(qz::PassGroup::Pre);
    memory_.RunPre(memory, quad);
    qz::BeginPassTiming(qz::PassGroup::State);
    memory_.RunState(memory, quad);

    qz::BeginPassTiming(qz::PassGroup::Main);
    const MainOutput output = ChooseMainOutput(frame);
    DrawMainPass(current, frame.out, output);
    qz::BeginPassTiming(qz::PassGroup::Blit);
    if (output == MainOutput::Scaled) BlitScaledTarget(frame.out);
    qz::BeginPassTiming(qz::PassGroup::Debris);
    if (output == MainOutput::Debris) {
        DrawDebris(frame);
    } else {
        debris_.FrameWithoutDebris();
    }
    qz::ReportPassTimes();
    perf_.PerfFrameEnd(frame.out.hostWidth, frame.out.hostHeight, frame.out.scale);
    return FF_SUCCESS;
}

RUZizu::MainOutput RUZizu::ChooseMainOutput(const Frame& frame) {
    // In a debris frame the debris render pass makes the full-size output, so no copy is needed.
    if (qz::DebrisMaterialRow(frame.params.material, autoMaterial_) >= 0 && frame.params.debris > 0.001f &&
        debris_.PrepareDebris(frame.out.scaledWidth, frame.out.scaledHeight)) {
        return MainOutput::Debris;
    }
    return ChooseScaledTarget(frame.out) ? MainOutput::Scaled : MainOutput::Host;
}

bool RUZizu::ChooseScaledTarget(const OutputSize& out) {
    if (qz::IsScaled(out.scale)) {
        if (!copyProgram_.IsReady() && !copyCompileFailed_) copyCompileFailed_ = !copyProgram_.Compile(kQuadVS, kCopyFS);
        return copyProgram_.IsReady() && qz::AcquirePooledTarget(scaledTarget_, out.scaledWidth, out.scaledHeight);
    }
    return false;
}

void RUZizu::DrawMainPass(const FrameInput& input, const OutputSize& out, MainOutput output) {
    const float barPhase = GetBarPhase();
    if (barPhase < lastBarPhase_ - 0.5f) barCount_ += 1.0;
    lastBarPhase_ = barPhase;

    ffglex::FFGLShader& program = MainProgram();
    const qz::MainPass pass(
        program, {output == MainOutput::Debris   ? &debris_.EffectTarget()
                 : output == MainOutput::Scaled ? &qz::PooledRenderTarget(scaledTarget_)
                                                : nullptr,
                 input.texture, input.maxU, input.maxV, 1.0f / static_cast<float>(fieldWidth_),
                 1.0f / static_cast<float>(fieldHeight_), qz::BeatClockAt(barCount_, barPhase),
                 mask_.field.Newest().texture, physics_.field.Newest().texture, motion_,
                 motion_ ? motionField_.field.Newest().texture : 0, motionReveal_, stab_.reveal.Newest().Exists(),
                 stab_.reveal.Newest().texture, genericInertia_, out.big, physics_.inertia.texture, &memory_,
                 GetHostTime()});

    if (brand_) OnBrandBegin(program.GetGLID());
    OnMainDrawBegin();
    quad.Draw();
    OnMainDrawEnd();
    if (brand_) OnBrandEnd();
}

void RUZizu::BlitScaledTarget(const OutputSize& out) {
    ffglex::ScopedViewport viewport(out.hostX, out.hostY, out.hostWidth, out.hostHeight);
    ffglex::ScopedProgramThenZero use(copyProgram_.GetGLID());
    copyProgram_.Set("src", static_cast<int>(qz::unit::kCopySource));
    ffglex::ScopedUnitTextureThenZero src(qz::unit::kCopySource, qz::PooledRenderTarget(scaledTarget_).texture);
    quad.Draw();
}

void RUZizu::DrawDebris(const Frame& frame) {
    const FrameParams& p = frame.params;
    const OutputSize& out = frame.out;
    const GLuint maskField = mask_.field.Newest().texture;
    const qz::DebrisFrame debris{qz::DebrisMaterialRow(p.material, autoMaterial_),
                                 p.debris,
                                 p.collide,
                                 p.ground,
                                 p.inertia,
                                 frame.dt,
                                 motion_,
                                 physics_.field.Newest().texture,
                                 maskField,
                                 motion_ ? motionField_.field.Newest().texture : maskField,
                                 out.hostX,
                                 out.hostY,
                                 out.hostWidth,
                                 out.hostHeight};
    const bool drawn = debris_.DrawDebris(debris, quad);
    // Once for each run of frames without layers, so the log is not flooded while memory stays short.
    if (!drawn && !debrisLayersFailing_) perf_.PerfNote("debris skipped: its layers could not be made");
    debrisLayersFailing_ = !drawn;
}

void RUZizu::ReleasePipeline() {
    mask_.ReleasePrograms();
    mask_.ReleaseTargets();
    motionField_.program.FreeGLResources();
    motionField_.ReleaseTargets();
    physics_.ReleasePrograms();
    physics_.ReleaseTargets();
    stab_.ReleasePrograms();
    stab_.ReleaseTargets();
    memory_.Release();
    copyProgram_.FreeGLResources();
    for (ffglex::FFGLShader& variant : mainVariants_) variant.FreeGLResources();
    qz::ReleasePooledTarget(scaledTarget_);
    debris_.Release();
    perf_.ReleaseQueries();
    passTimer_.Drop();
    fieldWidth_ = fieldHeight_ = 0;
    copyCompileFailed_ = false;
    revealCompileFailed_ = false;
}

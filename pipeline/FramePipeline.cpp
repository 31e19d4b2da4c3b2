/*
 * Renders one frame as a chain of GL passes that hand results on through textures kept in members.
 * RenderFrame checks the host's texture, sizes the field targets, may swap the input for a
 * stabilised copy, then runs the field passes, the memory passes and the main pass, with a copy or
 * debris pass last if needed. The order matters, because later passes read the newest result of
 * earlier ones. InitPipeline has to compile the programs first; ReleasePipeline frees them with
 * the targets and resets the sizes and failure flags, so a later start builds afresh.
 */
#include <algorithm>
#include <optional>

#include "ffgl/Scoped.h"
#include "framework/RUZizu.h"
#include "kCopyFS.h"
#include "kMaskBlurFS.h"
#include "kMaskSmoothFS.h"
#include "kMaskTapFS.h"
#include "kMotionFS.h"
#include "kQuadVS.h"
#include "kRevealFS.h"
#include "kStabFS.h"
#include "pipeline/FrameSizes.h"

// Stops at the first program that fails. Motion is compiled only if the effect uses it, and
// disabled state and pre passes are passed as empty text. The reveal and copy programs are not
// built here but on the first frame that needs them.
bool RUZizu::InitPipeline() {
    passTimer_.Take();
    return mask_.tap.Compile(kQuadVS, kMaskTapFS) && mask_.blur.Compile(kQuadVS, kMaskBlurFS) &&
           (!motion_ || motionField_.program.Compile(kQuadVS, kMotionFS)) &&
           memory_.CompilePrograms(VertexShaderText(), StateEnabled() ? BuildFragmentSource(stateText_) : "",
                                   PreEnabled() ? BuildFragmentSource(preText_) : "") &&
           physics_.CompilePrograms(genericInertia_) && stab_.program.Compile(kQuadVS, kStabFS) &&
           mask_.smooth.Compile(kQuadVS, kMaskSmoothFS);
}

bool RUZizu::FieldTargetsExist() const {
    return mask_.TargetsExist() && (!motion_ || motionField_.field.Exists()) && physics_.TargetsExist(genericInertia_);
}

// Keeps the targets while the size is unchanged and they still exist; otherwise it rebuilds the
// whole set, since the passes share one grid size.
bool RUZizu::EnsureFieldTargets(int width, int height) {
    if (width == fieldWidth_ && height == fieldHeight_ && FieldTargetsExist()) return true;
    // The size is stored only once every target exists, so a failed creation is tried again next frame.
    fieldWidth_ = fieldHeight_ = 0;
    if (!mask_.CreateTargets(width, height)) return false;
    if (motion_ && !motionField_.CreateTargets(width, height)) return false;
    if (!physics_.CreateTargets(width, height, genericInertia_)) return false;
    fieldWidth_ = width;
    fieldHeight_ = height;
    // A negative time makes NextFrameDt answer 1/60 s for the first step on the new targets,
    // instead of a gap measured from before they existed.
    previousHostTime_ = -1.0;
    return true;
}

// Gives the picture the later passes should read: the stabilised copy, or the host's input
// unchanged when stabilising is not wanted or its targets cannot be made. A failure here therefore
// costs the stabilising, not the frame.
RUZizu::FrameInput RUZizu::StabiliseInput(const ffabi::TextureRecord& texture, const FrameInput& input,
                                           const OutputSize& out) {
    const float edgeSmooth = ParamOr("Edge_Smooth", 0.8f);
    const bool revealOn = motionReveal_ && ParamOr("Motion_Mode", 0.0f) > 0.5f && ParamOr("Motion", 1.0f) > 0.001f;
    const bool scopeOn = ParamOr("Scope", 1.0f) > 0.5f;
    if (!stab_.Decide(scopeOn, edgeSmooth > 0.001f, revealOn)) return input;

    const qz::TargetSize size =
        qz::StabilisedSize(static_cast<int>(texture.width), static_cast<int>(texture.height), out.scale,
                           out.scaledWidth, out.scaledHeight);
    if (!stab_.EnsureTargets(size.width, size.height)) return input;
    bool reveal = false;
    if (revealOn) {
        // Compiled on first use. A failure is remembered, so a broken shader is not compiled again
        // every frame; ReleasePipeline clears the flag.
        if (!stab_.revealProgram.IsReady() && !revealCompileFailed_) {
            revealCompileFailed_ = !stab_.revealProgram.Compile(kQuadVS, kRevealFS);
        }
        // If the program or its targets are missing, only the reveal is left out and the
        // stabilising below still runs.
        reveal = stab_.revealProgram.IsReady() && stab_.EnsureRevealTargets();
    }
    stab_.Run(input.texture, input.maxU, input.maxV, edgeSmooth, frameDt_, quad);
    if (reveal) stab_.RunReveal(ParamOr("Motion_Sens", 0.6f), ParamOr("Motion_Decay", 0.92f), frameDt_, quad);
    // The copy holds just the picture, so it fills its texture.
    return {stab_.input.Newest().texture, 1.0f, 1.0f};
}

// The mask pass has to run before the physics pass, which takes the newest mask field as its
// input.
void RUZizu::RunFieldPasses(const FrameInput& input, float maskMode, float lumaKey, const OutputSize& out) {
    mask_.Run({input.texture, input.maxU, input.maxV, maskMode, lumaKey, ParamOr("Edge_Smooth", 0.8f), frameDt_},
              quad);
    if (motion_) {
        motionField_.Run({input.texture, input.maxU, input.maxV, ParamOr("Motion_Sens", 0.5f),
                          ParamOr("Motion_Decay", 0.9f), frameDt_},
                         quad);
    }
    frameDt_ = qz::NextFrameDt(GetHostTime(), &previousHostTime_);
    const float inertia = ParamOr("Inertia", 1.0f);
    physics_.Run({mask_.field.Newest().texture, frameDt_, inertia}, quad);
    // Comes after the physics step, whose displacement it filters. A 3840 x 2160 output gives
    // aspYX 0.5625; the floor of 1 keeps a zero width from dividing by zero.
    if (out.big && inertia > 0.0f && physics_.inertia.Exists()) {
        const float aspYX = static_cast<float>(out.hostHeight) / static_cast<float>(std::max(1, out.hostWidth));
        physics_.RunLowPass(aspYX, quad);
    }
}

// Collects what the memory passes read. It must be called after RunFieldPasses, because the
// texture names are copied here and would otherwise be those of the previous frame. The field size
// is not zero at this point, as RenderFrame goes on only after EnsureFieldTargets succeeds.
qz::MemoryFrame RUZizu::MemoryFrameOf(const FrameInput& input, const OutputSize& out) {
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
    const ffglqs::Param* delay = HistoryCount() > 0 ? FindParam("Delay") : nullptr;
    if (delay) f.delay = PassValue(*delay);
    f.maskField = mask_.field.Newest().texture;
    f.fieldTexelX = 1.0f / static_cast<float>(fieldWidth_);
    f.fieldTexelY = 1.0f / static_cast<float>(fieldHeight_);
    f.motionField = motion_ ? motionField_.field.Newest().texture : 0;
    f.physField = physics_.field.Newest().texture;
    // The callback holds a pointer to this object, so the record must not outlive it; RenderFrame
    // keeps it only for the frame.
    f.standardUniforms = [this](ffglex::FFGLShader& program) { SetStandardUniforms(program); };
    return f;
}

// Each check on the record comes before the first use of what it guards, and a failed one returns
// before any drawing. The hardware size must not be zero because it divides the picture size
// below.
FFResult RUZizu::RenderFrame(const ffabi::FrameRecord* frame) {
    if (!frame || frame->inputCount < 1 || !frame->inputs || !frame->inputs[0]) return FF_FAIL;
    const ffabi::TextureRecord& texture = *frame->inputs[0];
    if (texture.handle == 0 || texture.hardwareWidth == 0 || texture.hardwareHeight == 0) return FF_FAIL;
    // A name the host deleted or never made would leave an error in its context on binding.
    if (!glIsTexture(texture.handle)) return FF_FAIL;
    // The picture may fill only part of its texture: 1920 texels in a texture 2048 wide give maxU
    // 0.9375, and sampling beyond that would leave the picture.
    const FrameInput input{texture.handle, static_cast<float>(texture.width) / static_cast<float>(texture.hardwareWidth),
                           static_cast<float>(texture.height) / static_cast<float>(texture.hardwareHeight)};

    // Every pass below restores what it binds; the frame asks the driver for the bindings once.
    const ffglex::ScopedKnownBindings bindings;
    const qz::GridSize grid = qz::FieldGridSize(currentViewport.width, currentViewport.height);
    if (!EnsureFieldTargets(grid.width, grid.height)) return FF_FAIL;
    // With Scope off, mode 2 replaces whatever Mask_Source says.
    const float maskMode = ParamOr("Scope", 1.0f) < 0.5f ? 2.0f : ParamOr("Mask_Source", 0.0f);
    const float lumaKey = ParamOr("Luma_Key", 0.12f);

    // Points into bindings, so it stays valid only as long as that object does. The output is
    // sized from this viewport, the field grid from currentViewport.
    const GLint* viewport = bindings.Current().viewport;  // the host's, as the frame began
    perf_.PerfFrameBegin();
    const ffglqs::Param* renderScale = FindParam("Render_Scale");
    // On "Auto" a 7680 x 4320 viewport has four times the pixel budget, so the scale is 0.5 and
    // the main pass is sized 3840 x 2160. Without the parameter the same automatic rule applies.
    const float scale = qz::ComputeRenderScale(
        renderScale ? std::optional<float>(renderScale->GetValue()) : std::nullopt, viewport[2], viewport[3]);
    const qz::ScaledSize scaled = qz::ScaleOutput(viewport[2], viewport[3], scale);
    const OutputSize out{viewport[0], viewport[1], viewport[2], viewport[3], scale, scaled.width, scaled.height,
                         qz::IsBigOutput(genericInertia_, scaled.width, scaled.height), scaled.rawHeight};

    qz::BeginPassTiming(qz::PassGroup::Stab);
    // From here on the passes read current, not input, so they agree on one picture whether or not
    // it was stabilised.
    const FrameInput current = StabiliseInput(texture, input, out);
    qz::BeginPassTiming(qz::PassGroup::Fields);
    RunFieldPasses(current, maskMode, lumaKey, out);
    OnFieldsDone();

    const qz::MemoryFrame memory = MemoryFrameOf(current, out);
    qz::BeginPassTiming(qz::PassGroup::Hist);
    memory_.CaptureHistory(memory, quad);
    qz::BeginPassTiming(qz::PassGroup::Pre);
    memory_.RunPre(memory, quad);
    qz::BeginPassTiming(qz::PassGroup::State);
    memory_.RunState(memory, quad);

    qz::BeginPassTiming(qz::PassGroup::Main);
    // Chosen before the main pass because choosing also prepares the target it draws into. The
    // answer then decides which finishing pass runs; for Host neither does.
    const MainOutput output = ChooseMainOutput(out);
    DrawMainPass(current, out, output);
    qz::BeginPassTiming(qz::PassGroup::Blit);
    if (output == MainOutput::Scaled) BlitScaledTarget(out);
    qz::BeginPassTiming(qz::PassGroup::Debris);
    if (output == MainOutput::Debris) DrawDebris(out);
    qz::ReportPassTimes();
    perf_.PerfFrameEnd(out.hostWidth, out.hostHeight, out.scale);
    return FF_SUCCESS;
}

// Debris is tried first, then the scaled target, then the host's own output. The conditions run
// from cheap to costly, so debris targets are prepared only when the material has a debris row and
// the amount is above 0.001. If preparing fails, the frame falls through to the other two.
RUZizu::MainOutput RUZizu::ChooseMainOutput(const OutputSize& out) {
    // In a debris frame the debris render pass makes the full-size output, so no copy is needed.
    if (qz::DebrisMaterialRow(ParamOr("Material", 0.0f), autoMaterial_) >= 0 && ParamOr("Debris", 0.0f) > 0.001f &&
        debris_.PrepareDebris(out.scaledWidth, out.scaledHeight)) {
        return MainOutput::Debris;
    }
    return ChooseScaledTarget(out) ? MainOutput::Scaled : MainOutput::Host;
}

// True only when the frame is scaled and both the copy program and a pooled target are ready,
// because a scaled picture without the copy could not reach the host. The program is compiled on
// first need, and a failure is remembered as for the reveal program.
bool RUZizu::ChooseScaledTarget(const OutputSize& out) {
    if (qz::IsScaled(out.scale)) {
        if (!copyProgram_.IsReady() && !copyCompileFailed_) copyCompileFailed_ = !copyProgram_.Compile(kQuadVS, kCopyFS);
        return copyProgram_.IsReady() && qz::AcquirePooledTarget(scaledTarget_, out.scaledWidth, out.scaledHeight);
    }
    return false;
}

// Stretches the scaled picture over the host's rectangle, including its offset. The sampler is set
// to unit 0, the unit the texture is bound to, and the two must stay the same.
void RUZizu::BlitScaledTarget(const OutputSize& out) {
    ffglex::ScopedViewport viewport(out.hostX, out.hostY, out.hostWidth, out.hostHeight);
    ffglex::ScopedShaderBinding use(copyProgram_.GetGLID());
    copyProgram_.Set("src", 0);
    ffglex::ScopedUnitTexture src(0, qz::PooledRenderTarget(scaledTarget_).texture);
    quad.Draw();
}

// Undoes InitPipeline and whatever later frames created on demand; Drop here answers the Take
// there.
void RUZizu::ReleasePipeline() {
    mask_.ReleasePrograms();
    mask_.ReleaseTargets();
    motionField_.program.FreeGLResources();
    motionField_.field.Release();
    physics_.ReleasePrograms();
    physics_.ReleaseTargets();
    stab_.ReleasePrograms();
    stab_.ReleaseTargets();
    memory_.Release();
    copyProgram_.FreeGLResources();
    qz::ReleasePooledTarget(scaledTarget_);
    debris_.Release();
    perf_.ReleaseQueries();
    passTimer_.Drop();
    // Zero sizes make the next EnsureFieldTargets rebuild, and the cleared flags let the copy and
    // reveal programs be tried once more.
    fieldWidth_ = fieldHeight_ = 0;
    copyCompileFailed_ = false;
    revealCompileFailed_ = false;
}

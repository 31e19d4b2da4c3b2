/*
 * Keeps the effect's memory up to date and lends it to the main program. In a frame,
 * CaptureHistory copies the input into a ring slot once enough time has passed, RunPre redraws the
 * pre target and RunState steps the feedback pair; MainPassMemory then binds the results. RunState
 * samples the pre target, so RunPre has to run before it. A size of 0 x 0 marks a part without
 * targets, and the steps that draw or bind test it first.
 */
#include "pipeline/MemoryPasses.h"

#include <algorithm>

#include "kEchoCopyFS.h"
#include "kQuadVS.h"
#include "pipeline/TextureUnits.h"

namespace qz {

namespace {

const char* const kEchoSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};

void ReleaseSlots(HistoryRing& history) {
    for (ffglex::RenderTarget& slot : history.slot) slot.Release();
    history.size = {0, 0};
}

// Makes slots 0..count-1, all or none; the ring's size stays 0 x 0 when one cannot be made.
void RemakeSlots(HistoryRing& history, TargetSize size, int count) {
    // The old slots go before new ones are made, so a resize does not hold both sets in memory at
    // once.
    ReleaseSlots(history);
    for (int i = 0; i < count; ++i) {
        if (!history.slot[i].Create(size.width, size.height, GL_RGBA8)) {
            ReleaseSlots(history);
            return;
        }
    }
    history.size = size;
}

// Size is set only once both members exist, so a half-made pair is never taken for a usable one.
// The new textures are not cleared here; RunState does that when this returns true.
bool CreatePair(StatePass& state, TargetSize size) {
    state.pair.Release();
    state.size = {0, 0};
    if (!state.pair.member[0].Create(size.width, size.height, GL_RGBA16F) ||
        !state.pair.member[1].Create(size.width, size.height, GL_RGBA16F)) {
        state.pair.Release();
        return false;
    }
    state.size = size;
    return true;
}

// The frame's textures the pre and state passes share, on the framework program's units for the life of
// the scope.
class FrameTextures {
public:
    explicit FrameTextures(const MemoryFrame& f)
        : input_(unit::kInput, f.input), mask_(unit::kMaskField, f.maskField), phys_(unit::kPhysField, f.physField) {
        // Without a motion field its unit is left alone, and SetFrameUniforms skips the sampler
        // under the same condition.
        if (f.motionField) motion_.emplace(unit::kMotionField, f.motionField);
    }

private:
    ffglex::ScopedUnitTextureThenZero input_, mask_, phys_;
    std::optional<ffglex::ScopedUnitTextureThenZero> motion_;
};

// The uniforms and samplers the pre and state passes share.
void SetFrameUniforms(ffglex::FFGLShader& p, const MemoryFrame& f) {
    p.Set("inputTexture", static_cast<int>(unit::kInput));
    p.Set("maskField", static_cast<int>(unit::kMaskField));
    p.Set("physField", static_cast<int>(unit::kPhysField));
    p.Set("maxUV", f.maxU, f.maxV);
    p.Set("fieldTexel", f.fieldTexelX, f.fieldTexelY);
    p.Set("beatClock", f.beatClock);
    if (f.motionField) p.Set("motionField", static_cast<int>(unit::kMotionField));
}

float Inverse(int n) { return 1.0f / static_cast<float>(n); }

}  // namespace

bool MemoryPasses::CompilePrograms(const std::string& kitVertex, const std::string& stateFragment,
                                   const std::string& preFragment) {
    // A part that is off counts as compiled, and the first failure stops the rest. The history
    // copy has its own sources and uses none of the arguments.
    return (!settings.state || state.program.Compile(kitVertex, stateFragment)) &&
           (!settings.pre || pre.program.Compile(kitVertex, preFragment)) &&
           (settings.historyCount <= 0 || history.program.Compile(kQuadVS, kEchoCopyFS));
}

void MemoryPasses::CaptureHistory(const MemoryFrame& f, const ffglex::ScreenQuad& quad) {
    // The count must not exceed the four slots of the ring, since it bounds the loops over them.
    const int n = settings.historyCount;
    if (n <= 0) return;
    const TargetSize size = MemoryTargetSize(f.width, f.height, settings.historyScale);
    bool recreated = false;
    // After a failed remake the size is 0 x 0, which differs from the wanted size, so the next
    // frame tries again.
    if (size != history.size || !history.slot[0].Exists()) {
        RemakeSlots(history, size, n);
        recreated = true;
    }
    const double t = f.hostTime;
    const bool reset = recreated || ClockRestarts(t, history.lastCapture, kHistoryMaxPause);
    if (history.size.width == 0) return;
    // Time is counted from the last capture actually made, so the spacing rounds up to whole
    // frames: an interval of 0.1 s at 24 frames per second captures every third frame, 0.125 s
    // apart.
    if (!reset && t - history.lastCapture < CaptureInterval(f.delay, settings.historyInterval)) return;

    const auto capture = [&](int i) {
        RunPass(history.program, history.slot[i], {{"inputTexture", f.input}}, quad,
                [&](ffglex::FFGLShader& p) { p.Set("maxUV", f.maxU, f.maxV); });
        history.slotTime[i] = t;
    };
    if (reset) {
        // After a restart every slot gets the current frame, so no echo shows an unset texture or
        // a picture from before the jump.
        for (int i = 0; i < n; ++i) capture(i);
        history.writeIndex = 0;
    } else {
        capture(history.writeIndex);
        // The index now points at the oldest slot, the next to be overwritten; with n = 3 it runs
        // 0, 1, 2, 0.
        history.writeIndex = (history.writeIndex + 1) % n;
    }
    history.lastCapture = t;
}

void MemoryPasses::RunPre(const MemoryFrame& f, const ffglex::ScreenQuad& quad) {
    if (!settings.pre) return;
    const TargetSize size = PreSize(f.scaled, settings.preSizing);
    if (size != pre.size || !pre.target.Exists()) {
        // A pre-pass of fixed size stores 32-bit floats; one sized from the output uses half
        // floats.
        const GLenum format = settings.preSizing.fixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        pre.size = Recreate(pre.target, size.width, size.height, format) ? size : TargetSize{0, 0};
    }
    if (pre.size.width <= 0) return;

    const FrameTextures textures(f);
    // The input list is empty because FrameTextures already holds the textures on their units; a
    // list would bind its own from unit 0 upwards.
    RunPass(pre.program, pre.target, {}, quad, [&](ffglex::FFGLShader& p) {
                f.standardUniforms(p);
                // This is the scaled output size, not the size of the target being drawn; the
                // latter reaches the program through preTexel.
                p.Set("resolution", static_cast<float>(f.scaled.width), static_cast<float>(f.scaled.height));
                SetFrameUniforms(p, f);
                p.Set("preTexel", Inverse(pre.size.width), Inverse(pre.size.height));
            });
}

void MemoryPasses::RunState(const MemoryFrame& f, const ffglex::ScreenQuad& quad) {
    if (!settings.state) return;
    const TargetSize size = MemoryTargetSize(f.width, f.height, settings.stateScale);
    // CreatePair runs only when the size changed or the pair is missing, so created is false both
    // for an unchanged pair and for a failed one; the size check further down tells them apart.
    const bool created = (size != state.size || !state.pair.member[0].Exists()) && CreatePair(state, size);
    const double t = f.hostTime;
    if (created || ClockRestarts(t, state.lastTime, kStateMaxPause)) {
        // After a restart the elapsed time means nothing, so the step is taken as one frame at 60
        // per second and the state begins from zero.
        state.dt = 1.0f / 60.0f;
        state.pair.Clear();
    } else {
        state.dt = StateDt(t, state.lastTime);
    }
    state.lastTime = t;
    if (state.size.width <= 0) return;

    const FrameTextures textures(f);
    const bool withPre = settings.pre && pre.size.width > 0;
    std::optional<ffglex::ScopedUnitTextureThenZero> preUnit;
    if (withPre) preUnit.emplace(unit::kPre, pre.target.texture);
    for (int k = 0; k < settings.statePasses; ++k) {
        // Bound afresh in each pass, because Flip changes which member is newest; the pass reads
        // that one and writes the other.
        const ffglex::ScopedUnitTextureThenZero stateUnit(unit::kState, state.pair.Newest().texture);
        RunPass(state.program, state.pair.Next(), {}, quad, [&](ffglex::FFGLShader& p) {
                    p.Set("stateIter", k);
                    f.standardUniforms(p);
                    p.Set("resolution", static_cast<float>(f.width), static_cast<float>(f.height));
                    SetFrameUniforms(p, f);
                    p.Set("stateTex", static_cast<int>(unit::kState));
                    p.Set("stateTexel", Inverse(state.size.width), Inverse(state.size.height));
                    // Each pass receives the full step, not a share of it, so raising statePasses
                    // does not divide the frame's time.
                    p.Set("stateDt", state.dt);
                    if (withPre) {
                        p.Set("preTex", static_cast<int>(unit::kPre));
                        p.Set("preTexel", Inverse(pre.size.width), Inverse(pre.size.height));
                    }
                });
        state.pair.Flip();
    }
}

void MemoryPasses::Release() {
    history.program.FreeGLResources();
    pre.program.FreeGLResources();
    state.program.FreeGLResources();
    ReleaseSlots(history);
    history.writeIndex = 0;
    // A negative time makes ClockRestarts true, so the next capture refills the whole ring;
    // lastTime below does the same for the state.
    history.lastCapture = -1.0;
    pre.target.Release();
    pre.size = {0, 0};
    state.pair.Release();
    state.size = {0, 0};
    state.lastTime = -1.0;
}

// The program must be in use here, and this object must live until the main draw is done, as its
// end empties the units again.
MainPassMemory::MainPassMemory(const MemoryPasses& memory, ffglex::FFGLShader& program, double hostTime) {
    const MemorySettings& settings = memory.settings;
    const HistoryRing& history = memory.history;
    const int n = settings.historyCount;
    if (n > 0 && history.size.width > 0) {
        float age[4];
        for (int i = 0; i < 4; ++i) {
            // All four samplers are filled even for a shorter ring: with n = 2 and writeIndex 0
            // the slots are 1, 0, 0, 0.
            const int j = EchoSlot(history.writeIndex, i, n);
            echo_[i].emplace(unit::kFirstEcho + i, history.slot[j].texture);
            program.Set(kEchoSamplers[i], static_cast<int>(unit::kFirstEcho + i));
            // An age is never negative, even if the host clock stands before the capture time.
            age[i] = static_cast<float>(std::max(0.0, hostTime - history.slotTime[j]));
        }
        program.Set("echoAge", age[0], age[1], age[2], age[3]);
        program.Set("echoCount", n);
    }
    if (settings.state && memory.state.size.width > 0) {
        // Newest() is not const and the memory is, so the newest member is picked by index.
        state_.emplace(unit::kState, memory.state.pair.member[memory.state.pair.index].texture);
        program.Set("stateTex", static_cast<int>(unit::kState));
        program.Set("stateTexel", Inverse(memory.state.size.width), Inverse(memory.state.size.height));
        program.Set("stateDt", memory.state.dt);
    }
    if (settings.pre && memory.pre.size.width > 0) {
        pre_.emplace(unit::kPre, memory.pre.target.texture);
        program.Set("preTex", static_cast<int>(unit::kPre));
        program.Set("preTexel", Inverse(memory.pre.size.width), Inverse(memory.pre.size.height));
    }
}

}  // namespace qz

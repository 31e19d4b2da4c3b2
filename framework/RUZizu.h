// The framework base of every QorFX effect: standard parameters, shader assembly and the
// multi-pass frame pipeline around the effect's own fragment text. Its set-up is in RUZizu.cpp, its
// frame (RenderFrame and every step it runs) in RUZizuFrame.cpp.
#pragma once
#include <optional>
#include <string>

#include "debris/DebrisStage.h"
#include "diagnostics/PassTimer.h"
#include "diagnostics/PerfMonitor.h"
#include "ffgl/Plugin.h"
#include "pipeline/BodyPhysics.h"
#include "pipeline/MaskField.h"
#include "pipeline/MemoryPasses.h"
#include "pipeline/MotionField.h"
#include "pipeline/RenderTargetPool.h"
#include "pipeline/Stabiliser.h"

class RUZizu : public ffglqs::Effect {
public:
    RUZizu();
    ~RUZizu() override;

    bool Init() override { return InitPipeline(); }
    ffglex::FFGLShader& SelectMainProgram() override;
    FFResult Render(const ffabi::FrameRecord* frame) override { return RenderFrame(frame); }
    void Clean() override { ReleasePipeline(); }

    virtual void OnMainDrawBegin() {}
    virtual void OnMainDrawEnd() {}
    virtual void OnFieldsDone() {}
    virtual void OnBrandBegin(GLuint /*program*/) {}
    virtual void OnBrandEnd() {}

    bool InitPipeline();
    FFResult RenderFrame(const ffabi::FrameRecord* frame);
    void ReleasePipeline();

    int AutoMaterial() const { return autoMaterial_; }
    bool MotionEnabled() const { return motion_; }
    bool MotionReveal() const { return motionReveal_; }
    bool GenericInertia() const { return genericInertia_; }
    bool BrandEnabled() const { return brand_; }
    bool StateEnabled() const { return memory_.settings.state; }
    bool PreEnabled() const { return memory_.settings.pre; }
    int HistoryCount() const { return memory_.settings.historyCount; }
    const std::string& PreText() const { return preText_; }
    const std::string& StateText() const { return stateText_; }
    // The text the kit compiles behind its header and parameter uniforms.
    const std::string& MainText() const { return GetFragmentShader(); }
    // The main program's variants by which costly features are compiled in (kStudioBit, kVolumeBit) and
    // how the displacement is read (kInertiaReadBit: low-passed on the field grid, for a big output;
    // without it, low-passed in the pass). MainText holds every feature and both ways. A variant leaves
    // out only what draws nothing while its feature rests.
    static constexpr int kStudioBit = 1;
    static constexpr int kVolumeBit = 2;
    static constexpr int kInertiaReadBit = 4;
    static constexpr int kMainVariants = 8;
    const std::string& MainVariantText(int variant) const { return mainTexts_[variant]; }
    // The variant the current parameter values and the viewport the host declared call for.
    int MainVariant() const;
    // Test hook: every frame draws with the program that has every feature compiled in, and blurs a whole
    // mask tap by tap.
    void DrawEveryFeatureForTest() {
        everyFeature_ = true;
        mask_.shortcutWholeMask = false;
    }

    // Value of a parameter looked up by its exact name, or the fallback when the effect has none; a range
    // value is kept within its range, an option gives its index.
    float ParamOr(const char* name, float fallback) const;
    // A parameter's value as the passes read it: a range value kept within its range, an option's index.
    static float PassValue(const ffglqs::Param& p);

    // The parameter values the frame's steps read, taken once at the top of each frame.
    struct FrameParams {
        float scope, maskSource, lumaKey, renderScale, edgeSmooth, motionMode, motion;
        float revealSens, revealDecay;  // Motion_Sens and Motion_Decay as the reveal reads them
        float motionSens, motionDecay;  // the same as the motion field reads them
        float inertia, material, debris, collide, ground;
        std::optional<float> delay;  // the effect's Delay, when it has one and keeps a history
    };

    const qz::DebrisStage& Debris() const { return debris_; }
    // Test hook: the stage's own test hooks and switches, to break a program or turn culling off.
    qz::DebrisStage& DebrisForTest() { return debris_; }
    const qz::MemoryPasses& Memory() const { return memory_; }

protected:
    void EnableMotion() { motion_ = true; }
    void EnableState(float scale = 1.0f, int iterations = 1);
    // Refuses, changing nothing, a count outside 1..4.
    bool EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);
    void EnablePre(float scale = 0.5f, double pixelBudget = 1440.0 * 720.0, int fixedWidth = 0, int fixedHeight = 0);

    ffglqs::Param* AddRange(const char* name, float defaultValue, float min, float max);
    ffglqs::Param* AddOption(const char* name, std::vector<std::string> labels, uint32_t defaultIndex);

    // The effect's last constructor step: standard parameters, display names and shader texts.
    // defaultScope: 0 person by alpha, 1 person by luma, 2 full frame.
    void SetupEffect(const std::string& text, bool make3D, int autoMaterial, int defaultScope);

private:
    int autoMaterial_ = 0;
    bool brand_ = false;
    bool motion_ = false;
    bool motionReveal_ = false;
    bool genericInertia_ = false;
    std::string preText_;
    std::string stateText_;
    std::string mainTexts_[kMainVariants];
    // One not ready leaves the kit's `shader`, which has every feature and both ways, in its place.
    ffglex::FFGLShader mainVariants_[kMainVariants];
    bool everyFeature_ = false;
    // Whether this frame low-passes the displacement on the field grid: chosen with the frame's
    // program, before the frame, so the two always agree.
    bool bigOutput_ = false;

    // Frame pipeline state; GL objects exist only between InitPipeline and ReleasePipeline.
    struct FrameInput {
        GLuint texture;
        float maxU, maxV;
    };
    struct OutputSize {
        int hostX, hostY, hostWidth, hostHeight;
        float scale;
        int scaledWidth, scaledHeight;
        bool big;  // bigOutput_, as the frame's program was chosen
        int rawScaledHeight;  // before the 16-pixel floor
    };
    // What every step of one frame reads, made once at its top.
    struct Frame {
        FrameInput input;  // the host's
        OutputSize out;
        FrameParams params;
        float earlierDt;  // the step up to the previous frame: the stabiliser, mask and motion fields step by it
        float dt;         // this frame's step: physics and debris step by it
    };
    bool EnsureFieldTargets(int width, int height);
    bool FieldTargetsExist() const;
    FrameParams ReadFrameParams() const;
    // An output of more than 4 MP after render scaling, from the viewport the host declared.
    bool BigOutputAhead() const;
    // The stabilised copy when this frame stabilises, else the host's input unchanged.
    FrameInput StabiliseInput(const ffabi::TextureRecord& texture, const Frame& frame);
    void RunFieldPasses(const FrameInput& input, const Frame& frame);
    qz::MemoryFrame MemoryFrameOf(const FrameInput& input, const Frame& frame);
    // Where the main pass draws: the debris stage's effect target, the pooled render-scale target or
    // the host's framebuffer.
    enum class MainOutput { Host, Scaled, Debris };
    MainOutput ChooseMainOutput(const Frame& frame);
    void DrawMainPass(const FrameInput& input, const OutputSize& out, MainOutput output);
    bool ChooseScaledTarget(const OutputSize& out);
    void BlitScaledTarget(const OutputSize& out);
    // The debris stage's passes, ending with the frame's picture in the host's framebuffer.
    void DrawDebris(const Frame& frame);

    qz::MaskField mask_;
    qz::MotionField motionField_;
    qz::BodyPhysics physics_;
    qz::Stabiliser stab_;
    qz::MemoryPasses memory_;
    qz::DebrisStage debris_;
    qz::PerfMonitor perf_;
    qz::PassTimerHold passTimer_;
    int fieldWidth_ = 0;
    int fieldHeight_ = 0;
    float frameDt_ = 1.0f / 60.0f;
    double previousHostTime_ = -1.0;
    double barCount_ = 0.0;
    float lastBarPhase_ = 0.0f;
    qz::PooledTarget* scaledTarget_ = nullptr;
    ffglex::FFGLShader copyProgram_;
    bool copyCompileFailed_ = false;
    bool revealCompileFailed_ = false;
    bool debrisLayersFailing_ = false;  // the last debris frame could not make its layers
};

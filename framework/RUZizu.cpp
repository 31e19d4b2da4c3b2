/*
 * Sets an effect up before its first frame and picks the main program for each frame. The Enable
 * calls only fill in the memory settings; SetupEffect then adds the standard parameters and builds
 * the shader texts, which InitPipeline compiles later. EnableState and EnablePre must therefore
 * come before SetupEffect, or their pass has no text. SelectMainProgram turns the current
 * parameter values and viewport into an index, with the same bits by which SetupEffect filled the
 * variant texts.
 */
#include "framework/RUZizu.h"

#include <algorithm>

#include "framework/CommonLibrary.h"
#include "framework/ShaderAssembly.h"
#include "pipeline/FrameSizes.h"

RUZizu::RUZizu() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

RUZizu::~RUZizu() = default;

void RUZizu::EnableState(float scale, int iterations) {
    qz::MemorySettings& s = memory_.settings;
    s.state = true;
    s.stateScale = scale;
    s.statePasses = iterations;
}

bool RUZizu::EnableHistory(int count, float scale, float interval) {
    if (count < 1 || count > 4) return false;
    qz::MemorySettings& s = memory_.settings;
    s.historyCount = count;
    s.historyScale = scale;
    s.historyInterval = interval;
    return true;
}

void RUZizu::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    qz::MemorySettings& s = memory_.settings;
    s.pre = true;
    s.preSizing = {scale, pixelBudget, fixedWidth, fixedHeight};
}

ffglqs::Param* RUZizu::AddRange(const char* name, float defaultValue, float min, float max) {
    return AddParam(std::make_unique<ffglqs::ParamRange>(name, defaultValue, min, max));
}

ffglqs::Param* RUZizu::AddOption(const char* name, std::vector<std::string> labels, uint32_t defaultIndex) {
    return AddParam(std::make_unique<ffglqs::ParamOption>(name, std::move(labels), defaultIndex));
}

float RUZizu::ParamOr(const char* name, float fallback) const {
    const ffglqs::Param* p = FindParam(name);
    return p ? PassValue(*p) : fallback;
}

float RUZizu::PassValue(const ffglqs::Param& p) {
    // The stored value stays as the host sent it, but a pass fed a rate from outside the range can freeze
    // (Edge_Smooth 1.2 makes the smoothing minimum negative).
    if (p.GetType() == ffabi::kParamStandard) return std::clamp(p.GetValue(), p.GetMin(), p.GetMax());
    return p.ActingValue();
}

// The bits are independent: Studio_3D at 0.5, Volume_3D at 0 and a big output give 1 + 0 + 4 = 5.
// A parameter the effect lacks leaves its bit clear.
int RUZizu::MainVariant() const {
    // The programs' own tests, on the values they are given: Studio_3D > 0.001 runs the studio stage,
    // vol3D returns its colour for an amount <= 0.001 (a NaN amount shades).
    const ffglqs::Param* studio = FindParam("Studio_3D");
    const ffglqs::Param* volume = FindParam("Volume_3D");
    const bool studioOn = studio && studio->ActingValue() > 0.001f;
    // Negated rather than written as > 0.001: every comparison with NaN is false, so only this
    // form keeps the volume compiled in for a NaN amount.
    const bool volumeOn = volume && !(volume->ActingValue() <= 0.001f);
    return (studioOn ? kStudioBit : 0) | (volumeOn ? kVolumeBit : 0) | (BigOutputAhead() ? kInertiaReadBit : 0);
}

// Takes the same scaling steps as RenderFrame, but from the declared viewport, because the program
// is chosen before the frame reads the bound one.
bool RUZizu::BigOutputAhead() const {
    const int width = currentViewport.width;
    const int height = currentViewport.height;
    const float scale = qz::ComputeRenderScale(ParamOr("Render_Scale", 0.0f), width, height);
    const qz::ScaledSize scaled = qz::ScaleOutput(width, height, scale);
    return qz::IsBigOutput(genericInertia_, scaled.width, scaled.height);
}

ffglex::FFGLShader& RUZizu::SelectMainProgram() {
    const int variant = MainVariant();
    // Stored even when the full program is returned: RunFieldPasses and the main pass both go by
    // it to decide where the displacement is low-passed.
    bigOutput_ = (variant & kInertiaReadBit) != 0;
    if (everyFeature_) return shader;
    return mainVariants_[variant].IsReady() ? mainVariants_[variant] : shader;
}

void RUZizu::SetupEffect(const std::string& text, bool make3D, int autoMaterial, int defaultScope) {
    autoMaterial_ = std::clamp(autoMaterial, 0, 9);

    // Must be asked before the parameters are added. An effect that brings its own Motion_Sens
    // gets no reveal, and its motion field then runs only if EnableMotion was called.
    motionReveal_ = FindParam("Motion_Sens") == nullptr;
    if (motionReveal_) {
        AddOption("Motion_Mode", {"No Motion", "Motion"}, 0);
        AddRange("Motion", 1.0f, 0.0f, 1.0f);
        AddRange("Motion_Sens", 0.6f, 0.0f, 1.0f);
        AddRange("Motion_Decay", 0.92f, 0.0f, 0.99f);
        motion_ = true;
    }

    // Needed before the texts are built, as the switches and the inertia path below depend on it.
    genericInertia_ = qz::UsesGenericInertia(text);

    if (make3D) AddRange("Studio_3D", 0.0f, 0.0f, 1.0f);
    AddRange("Debris", 0.35f, 0.0f, 1.0f);
    AddRange("Collide", 1.0f, 0.0f, 1.0f);
    AddRange("Ground", 1.0f, 0.0f, 1.0f);
    AddOption("Material",
              {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
               "Sand Dust", "Digital"},
              0);
    AddRange("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    AddRange("Inertia", 1.0f, 0.0f, 2.0f);
    // defaultScope is split over two options: 1 gives Person with Luma Key, 2 gives Full Frame
    // with the source left at Alpha. In full frame RunFieldPasses uses mask mode 2 whatever the
    // source says.
    AddOption("Scope", {"Full Frame", "Person"}, defaultScope == 2 ? 0 : 1);
    AddOption("Mask_Source", {"Alpha (QorAlpha)", "Luma Key"}, defaultScope == 1 ? 1 : 0);
    AddRange("Luma_Key", 0.12f, 0.0f, 1.0f);
    AddOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    // Runs after the last parameter is added, so the effect's own are covered too. Only the shown
    // name changes: Edge_Smooth appears as "Edge Smooth" but is still looked up with its
    // underscore.
    for (const auto& p : Params()) {
        std::string shown = p->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        p->SetDisplayName(std::move(shown));
    }

    // Volume variants only when every call rests with the parameter: otherwise all draw with it compiled in.
    const bool volumeVariants = FindParam("Volume_3D") && qz::VolumeCallsTakeVolume3D(text);
    const auto inertiaPath = [this](int variant) {
        if (!genericInertia_) return qz::InertiaPath::PerFrame;  // the same text either way
        return (variant & kInertiaReadBit) ? qz::InertiaPath::ReadLowPassed : qz::InertiaPath::LowPassHere;
    };
    for (int variant = 0; variant < kMainVariants; ++variant) {
        // Without volume variants the bit changes nothing here: variants 0 and 2 both get the
        // volume and come out as the same text. The studio bit likewise has no effect when make3D
        // is false. Equal texts can then share one program through the cache.
        const bool volume = (variant & kVolumeBit) || !volumeVariants;
        const qz::ShaderSwitches switches{genericInertia_, make3D && (variant & kStudioBit), motionReveal_, brand_,
                                          volume, inertiaPath(variant)};
        mainTexts_[variant] = qz::BuildMainText(text, switches, qz::CommonLibraryText());
    }
    SetFragmentShader(qz::BuildMainText(text, {genericInertia_, make3D, motionReveal_, brand_},
                                        qz::CommonLibraryText()));
    // Built only for passes already enabled; InitPipeline tests the same flags before it hands
    // these texts on.
    if (PreEnabled()) preText_ = qz::BuildPreText(text, qz::CommonLibraryText());
    if (StateEnabled()) stateText_ = qz::BuildStateText(text, qz::CommonLibraryText());
}

/*
 * Supplies the default behaviour of a plug-in instance and, in ffglqs::Plugin, a frame loop for
 * effects built around one fragment shader. The base class checks parameter access and keeps what
 * the host reports about time, beat and viewport. Plugin generates the shader's uniform
 * declarations from its parameter list when InitGL runs, so the list must be complete by then.
 * Each frame then advances the clock, sets the uniforms from that same list and calls Render.
 */
#include "ffgl/Plugin.h"

#include <algorithm>
#include <cmath>

#include "ffgl/Scoped.h"
#include "platform/Platform.h"

FFResult CFFGLPlugin::InitGL(const ffabi::ViewportRecord*) { return FF_SUCCESS; }

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

std::string CFFGLPlugin::GetParameterDisplay(uint32_t index) {
    const ffglqs::Param* p = GetParam(index);
    return p ? p->DisplayText() : std::string();
}

FFResult CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* p = GetParam(index);
    // Refuses a text parameter, and a value that SetValue rejects leaves the old one in place.
    return p && !p->IsText() && p->SetValue(value) ? FF_SUCCESS : FF_FAIL;
}

FFResult CFFGLPlugin::SetTextParameter(uint32_t index, const char* text) {
    ffglqs::Param* p = GetParam(index);
    return p && p->IsText() && p->SetText(text) ? FF_SUCCESS : FF_FAIL;
}

float CFFGLPlugin::GetFloatParameter(uint32_t index) {
    const ffglqs::Param* p = GetParam(index);
    // An unknown index reads as 0, which a caller cannot tell from a stored 0 unless it checks the
    // index itself.
    return p ? p->GetValue() : 0.0f;
}

const char* CFFGLPlugin::GetTextParameter(uint32_t index) {
    const ffglqs::Param* p = GetParam(index);
    return p && p->IsText() ? p->GetText() : nullptr;
}

// A plug-in that does not override this reports failure for its frames.
FFResult CFFGLPlugin::ProcessOpenGL(const ffabi::FrameRecord*) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTime(double seconds) {
    if (!std::isfinite(seconds)) return FF_FAIL;
    hostTime_ = seconds;
    return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    barPhase_ = barPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    hostName_ = name ? name : "";
    hostVersion_ = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t rate) { sampleRate_ = rate; }

FFResult CFFGLPlugin::GetInputStatus(uint32_t index) {
    // Depends on the index alone: with a maximum of two inputs, 0 and 1 answer 1 and index 2
    // fails.
    return index < GetMaxInputs() ? 1u : FF_FAIL;
}

FFResult CFFGLPlugin::Resize(const ffabi::ViewportRecord* viewport) {
    if (!viewport) return FF_FAIL;
    SetViewport(*viewport);
    return FF_SUCCESS;
}

void CFFGLPlugin::SetViewport(const ffabi::ViewportRecord& viewport) {
    // The record's fields are unsigned: one past the int range would turn negative.
    const auto whole = [](uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, INT32_MAX)); };
    currentViewport = {whole(viewport.x), whole(viewport.y), whole(viewport.width), whole(viewport.height)};
}

namespace ffglqs {

bool HostClockEnabled() {
    // Read once per process, so later changes to the environment have no effect. The variable's
    // presence counts, not its content.
    static const bool enabled = platform::GetEnv("FX_DEMO_CLOCK").has_value();
    return enabled;
}

// The origin of the wall clock: time counts from construction, not from the first frame.
Plugin::Plugin() : startNanos_(platform::MonotonicNanos()) {}

const char* Plugin::HeaderText() {
    // GLSL wants the version line before any declaration, so an effect's own text must not bring
    // another, nor declare these names again.
    return "#version 410 core\n"
           "out vec4 fragColor;\n"
           "uniform vec2 resolution;\n"
           "uniform float time;\n"
           "uniform float deltaTime;\n"
           "uniform float bpm;\n"
           "uniform float phase;\n"
           "uniform int frame;\n"
           "in vec2 i_uv;\n"
           "uniform sampler2D inputTexture;\n";
}

const char* Plugin::VertexShaderText() {
    // i_uv must match the fragment header's input. GL starts uniforms at zero, so until the
    // drawing code sets maxUV every fragment gets the coordinate (0, 0); a maxUV of 0.5 maps 0..1
    // to 0..0.5.
    return "#version 410 core\n"
           "layout(location = 0) in vec4 vPosition;\n"
           "layout(location = 1) in vec2 vUV;\n"
           "uniform vec2 maxUV;\n"
           "out vec2 i_uv;\n"
           "void main() {\n"
           "    gl_Position = vPosition;\n"
           "    i_uv = vUV * maxUV;\n"
           "}\n";
}

std::string Plugin::BuildFragmentSource(const std::string& text) const {
    std::string source = HeaderText();
    const auto& params = Params();
    for (size_t i = 0; i < params.size();) {
        if (const size_t run = ColourRunLength(params, i)) {
            // Red, green and blue parameters whose first is named tint become one "uniform vec3
            // tint;" and the index moves on by 3. An incomplete run is declared parameter by
            // parameter. SetStandardUniforms walks the list the same way, and the two must stay in
            // step.
            source += "uniform vec" + std::to_string(run) + " " + params[i]->GetName() + ";\n";
            i += run;
        } else {
            source += params[i++]->UniformDeclaration();
        }
    }
    return source + text;
}

FFResult Plugin::InitGL(const ffabi::ViewportRecord*) {
    // Evaluation stops at the first failure, so DeInitGL may call Clean although Init has not run;
    // Clean has to allow for that.
    if (!shader.Compile(VertexShaderText(), BuildFragmentSource(fragmentShaderText_)) || !quad.Initialise() ||
        !Init()) {
        DeInitGL();
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
    // Pointed back at the plug-in's own shader, so it does not keep a program that Clean may free.
    mainProgram_ = &shader;
    shader.FreeGLResources();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

void Plugin::UpdateClock() {
    ++frame_;
    if (HostClockEnabled()) {
        clock_.FollowHost(GetHostTime());
    } else {
        clock_.FollowWall(platform::MonotonicNanos() - startNanos_);
    }
}

void Plugin::SetStandardUniforms(ffglex::FFGLShader& program) {
    program.Set("time", clock_.Time());
    program.Set("deltaTime", clock_.DeltaTime());
    program.Set("frame", static_cast<int>(frame_));
    program.Set("resolution", static_cast<float>(currentViewport.width), static_cast<float>(currentViewport.height));
    program.Set("bpm", GetBpm());
    program.Set("phase", GetBarPhase());
    const auto& params = Params();
    for (size_t i = 0; i < params.size();) {
        const Param& p = *params[i];
        const size_t run = ColourRunLength(params, i);
        if (run == 3) {
            program.Set(p.GetName().c_str(), p.GetValue(), params[i + 1]->GetValue(), params[i + 2]->GetValue());
        } else if (run == 4) {
            program.Set(p.GetName().c_str(), p.GetValue(), params[i + 1]->GetValue(), params[i + 2]->GetValue(),
                        params[i + 3]->GetValue());
        } else if (p.GetType() == ffabi::kParamBoolean || p.GetType() == ffabi::kParamEvent) {
            // Strictly above one half counts as on, so exactly 0.5 is off.
            program.Set(p.GetName().c_str(), p.GetValue() > 0.5f ? 1 : 0);
        } else if (p.GetType() != ffabi::kParamBuffer) {
            // An option sends its rounded index, so a stored 1.4 reaches the shader as 1. Buffers
            // are skipped because they have no uniform declared.
            program.Set(p.GetName().c_str(), p.ActingValue());
        }
        // A run of 0 means a single parameter and still has to advance by one.
        i += std::max<size_t>(run, 1);
    }
}

FFResult Plugin::ProcessOpenGL(const ffabi::FrameRecord* frame) {
    // Comes before the readiness check, so the clock and frame count advance even on a frame that
    // fails.
    UpdateClock();
    if (!shader.IsReady()) return FF_FAIL;
    mainProgram_ = &SelectMainProgram();
    {
        // Only for the uniforms: the frame's passes bind programs of their own, and each pass's scope
        // leaves no program in use, so a binding held across Render would be gone after its first pass.
        const ffglex::ScopedProgramThenZero bind(mainProgram_->GetGLID());
        SetStandardUniforms(*mainProgram_);
        // Follows the standard uniforms, so a value an effect sets here replaces the one set
        // above.
        Update();
    }
    const FFResult result = Render(frame);
    for (const auto& p : Params()) {
        // Events are cleared after Render, whatever its result, so a trigger lasts for one
        // rendered frame. The early return above leaves them set for the next frame.
        if (p->GetType() == ffabi::kParamEvent) p->SetValue(0.0f);
    }
    return result;
}

// Draws nothing yet reports success; an effect overrides it to produce its picture.
FFResult Plugin::Render(const ffabi::FrameRecord*) { return FF_SUCCESS; }

}  // namespace ffglqs

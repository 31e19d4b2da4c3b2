// The plug-in object's operations that the host's calls reach, and the quick-start layer
// that compiles the effect's program and drives it once per frame.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "ffgl/FFGLTypes.h"
#include "ffgl/FrameClock.h"
#include "ffgl/PluginManager.h"
#include "ffgl/ScreenQuad.h"
#include "ffgl/Shader.h"

using FFResult = uint32_t;
constexpr FFResult FF_SUCCESS = ffabi::kSuccess;
constexpr FFResult FF_FAIL = ffabi::kFail;

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    virtual FFResult InitGL(const ffabi::ViewportRecord* viewport);
    virtual FFResult DeInitGL();
    virtual std::string GetParameterDisplay(uint32_t index);
    virtual FFResult SetFloatParameter(uint32_t index, float value);
    virtual FFResult SetTextParameter(uint32_t index, const char* text);
    virtual float GetFloatParameter(uint32_t index);
    virtual const char* GetTextParameter(uint32_t index);
    virtual FFResult ProcessOpenGL(const ffabi::FrameRecord* frame);
    virtual FFResult SetTime(double seconds);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(uint32_t rate);
    virtual void OnParamEvents() {}
    virtual FFResult GetInputStatus(uint32_t index);
    virtual const char* GetShortName() { return nullptr; }
    virtual void Connect() {}
    virtual void Disconnect() {}
    virtual FFResult Resize(const ffabi::ViewportRecord* viewport);

    void SetViewport(const ffabi::ViewportRecord& viewport);
    bool IsConnected() const { return connected_; }
    void SetConnected(bool connected) { connected_ = connected; }
    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    const std::string& GetHostName() const { return hostName_; }
    const std::string& GetHostVersion() const { return hostVersion_; }
    // Keeps the text of code 7 alive after the call returns, until the instance's next code 7.
    const char* KeepDisplayText(std::string text) {
        displayText_ = std::move(text);
        return displayText_.c_str();
    }
    uint32_t GetSampleRate() const { return sampleRate_; }

protected:
    struct Viewport {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Viewport currentViewport;

private:
    bool connected_ = false;
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    std::string hostName_;
    std::string hostVersion_;
    std::string displayText_;
    uint32_t sampleRate_ = 0;
};

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override = default;

    FFResult InitGL(const ffabi::ViewportRecord* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(const ffabi::FrameRecord* frame) override;

    // Framework set-up after the main program and the quad exist.
    virtual bool Init() { return true; }
    // Runs with the frame's main program (MainProgram) in use, to set its uniforms.
    virtual void Update() {}
    // Runs with no program in use; each pass binds its own.
    virtual FFResult Render(const ffabi::FrameRecord* frame);
    virtual void Clean() {}

    // The full fragment source: kit header, one uniform per parameter, then the effect's text.
    std::string BuildFragmentSource(const std::string& text) const;
    static const char* HeaderText();
    static const char* VertexShaderText();

    float Time() const { return clock_.Time(); }
    float DeltaTime() const { return clock_.DeltaTime(); }
    double ForwardStep() const { return clock_.ForwardStep(); }
    uint32_t FrameCount() const { return frame_; }

protected:
    // The text that the kit puts behind its header and parameter uniforms.
    void SetFragmentShader(std::string text) { fragmentShaderText_ = std::move(text); }
    const std::string& GetFragmentShader() const { return fragmentShaderText_; }
    // Sets the header and parameter uniforms on a program that is in use.
    void SetStandardUniforms(ffglex::FFGLShader& program);
    // The program this frame's main pass draws with, chosen as the frame begins; the kit's own unless an
    // effect keeps variants of it. Must be ready whenever `shader` is.
    virtual ffglex::FFGLShader& SelectMainProgram() { return shader; }
    ffglex::FFGLShader& MainProgram() { return *mainProgram_; }

    ffglex::FFGLShader shader;
    ffglex::ScreenQuad quad;

private:
    void UpdateClock();

    std::string fragmentShaderText_;
    ffglex::FFGLShader* mainProgram_ = &shader;
    int64_t startNanos_;
    ffglex::FrameClock clock_;
    uint32_t frame_ = 0;
};

class Effect : public Plugin {
public:
    Effect() = default;
    ~Effect() override = default;
};

// True when the effect's clock follows the host time; fixed at the first frame of the process.
bool HostClockEnabled();

}  // namespace ffglqs

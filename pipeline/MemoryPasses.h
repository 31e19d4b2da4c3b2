// The effect's memory, each part on only when the effect asked for it before its set-up: past
// input frames (echoTex0..3), a pre-pass at reduced size (preTex) and a state feedback pair
// (stateTex) that runs one or more times per frame.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "pipeline/MemoryRules.h"
#include "pipeline/PassKit.h"

namespace qz {

struct MemorySettings {
    int historyCount = 0;  // 0 off, else 1..4
    float historyScale = 0.5f;
    float historyInterval = 0.1f;
    bool pre = false;
    PreSizing preSizing{0.5f, 1440.0 * 720.0, 0, 0};
    bool state = false;
    float stateScale = 1.0f;
    int statePasses = 1;
};

// What the memory passes read of the frame.
struct MemoryFrame {
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;
    int width = 0, height = 0;  // the GL viewport at frame start
    ScaledSize scaled{0, 0, 0};
    double hostTime = 0.0;
    float beatClock = 0.0f;
    std::optional<float> delay;  // the effect's "Delay", when it has one
    GLuint maskField = 0;
    float fieldTexelX = 0.0f, fieldTexelY = 0.0f;
    GLuint motionField = 0;  // none when the motion field is off
    GLuint physField = 0;
    // Sets the kit's standard and parameter uniforms on a program in use.
    std::function<void(ffglex::FFGLShader&)> standardUniforms;
};

struct HistoryRing {
    ffglex::RenderTarget slot[4];
    double slotTime[4] = {0.0, 0.0, 0.0, 0.0};
    int writeIndex = 0;
    double lastCapture = -1.0;
    TargetSize size{0, 0};  // 0 x 0 while the ring is missing
    ffglex::FFGLShader program;
};

struct PrePass {
    ffglex::RenderTarget target;
    TargetSize size{0, 0};
    ffglex::FFGLShader program;
};

struct StatePass {
    PingPong pair;
    TargetSize size{0, 0};
    double lastTime = -1.0;
    float dt = 1.0f / 60.0f;
    ffglex::FFGLShader program;
};

struct MemoryPasses {
    MemorySettings settings;
    HistoryRing history;
    PrePass pre;
    StatePass state;

    // The programs of the parts that are on, state first; the pre and state fragment sources are
    // complete (kit header and parameter uniforms included).
    bool CompilePrograms(const std::string& kitVertex, const std::string& stateFragment,
                         const std::string& preFragment);

    // Each makes its targets at the size the frame asks for; a target that cannot be made leaves
    // its step off for this frame, and the next frame tries again.
    void CaptureHistory(const MemoryFrame& frame, const ffglex::ScreenQuad& quad);
    void RunPre(const MemoryFrame& frame, const ffglex::ScreenQuad& quad);
    void RunState(const MemoryFrame& frame, const ffglex::ScreenQuad& quad);

    // Back to the first frame: no programs, no targets, every memory restarts.
    void Release();
};

// The memory textures and their uniforms on the main program, for the life of the scope; a part
// whose targets are missing binds nothing.
class MainPassMemory {
public:
    MainPassMemory(const MemoryPasses& memory, ffglex::FFGLShader& program, double hostTime);

private:
    std::optional<ffglex::ScopedUnitTextureThenZero> echo_[4];
    std::optional<ffglex::ScopedUnitTextureThenZero> pre_;
    std::optional<ffglex::ScopedUnitTextureThenZero> state_;
};

}  // namespace qz

// The debris stage: up to 96 pieces of the effect's own picture break off the moving body, fly,
// collide and fade. Simulation, atlas capture and drawing all run on the GPU; this side keeps the
// resources, the clock and the order of the passes.
#pragma once
#include <cstdint>

#include "debris/DebrisMaterials.h"
#include "pipeline/PassKit.h"
#include "pipeline/RenderTargetPool.h"

namespace qz {

constexpr int kDebrisPieces = 96;
// 12 x 8 tiles of 32 x 32 texels, one per piece.
constexpr int kDebrisAtlasWidth = 384;
constexpr int kDebrisAtlasHeight = 256;
// The layers the pieces are drawn into before the composite: in front of the performer, behind it,
// the glow in front (with the floor shadow in alpha) and the glow behind.
constexpr int kDebrisLayers = 4;
// Full floats: up to 96 pieces blend into one pixel of a layer, and half floats, rounded at every blend,
// drift there by several levels.
constexpr GLenum kDebrisLayerFormat = GL_RGBA32F;
// Side in pixels of the tiles the layers are kept clear by: a frame marks the tiles its pieces can reach
// and clears only those after its composite, so the layers cost what the pieces cover.
constexpr int kDebrisTile = 32;
// Frames without debris after which an instance lets its layers go: a VJ toggling Debris does not pay an
// allocation every time.
constexpr int kDebrisLayerKeepFrames = 60;

// Seed of debris frame n (1 on the first): every random decision of the simulation follows it. It
// stays in [1, 2), where the simulation's hash still has a fraction to take, so frames late in the
// 9973-frame cycle draw as freely as early ones.
float DebrisSeed(uint32_t frameNumber);
// The debris clock after a step of dt seconds; it wraps at 4096 s so it keeps its precision.
float AdvanceDebrisClock(float clock, float dt);

// Uploads the material's fields as the uniforms of their names; a program takes those it declares.
void SetDebrisMaterial(ffglex::FFGLShader& program, const DebrisMaterial& material);

// What the frame pipeline hands the stage for one frame.
struct DebrisFrame {
    int materialRow;  // 0..9
    float amount;     // Debris
    float collide;    // Collide
    float ground;     // Ground
    float inertia;    // Inertia
    float frameDt;
    bool useMotion;    // the framework's motion field is on
    GLuint physField;  // newest members of the field pairs; the mask field stands in for a motion
    GLuint maskField;  // field that is off
    GLuint motionField;
    int hostX, hostY, hostWidth, hostHeight;  // the host viewport at the start of the frame
};

// Uniform values of one debris frame.
struct DebrisStep {
    DebrisMaterial material;  // mCollide already scaled by Collide
    float floor;              // mFloor
    float dt;
    float amount;
    float inertia;
    float seed;
    float aspect;
    float useMotion;
    float ptime;  // the debris clock
};

struct DebrisFields {
    GLuint phys, mask, motion;
};

// Fragment shader texts of the stage's programs.
struct DebrisSources {
    const char* simulation;
    const char* pieces;
    const char* composite;
    const char* atlas;
};

// The stage's passes in the order of a frame, for a caller that times them.
enum class DebrisStagePass { Simulation, Atlas, Pieces, Composite };

class DebrisStage {
public:
    DebrisStage();

    // Builds the stage's programs unless they are built; false once a compile has failed, which keeps the
    // stage off until Release. The framework calls it at set-up, so no frame pays for it.
    bool CompilePrograms();
    // True when the stage runs this frame: programs, the pooled effect target of w x h and the state
    // and atlas targets are ready.
    bool PrepareDebris(int w, int h);
    // The picture the main pass draws into in a debris frame.
    const ffglex::RenderTarget& EffectTarget() const { return PooledRenderTarget(effectTarget); }
    // Steps every piece, captures newborn pieces' pictures and draws the frame's final output into
    // the bound (host) framebuffer. Only after a PrepareDebris that answered true in this frame. False
    // when the layers could not be made: the output is then the effect picture alone.
    bool DrawDebris(const DebrisFrame& frame, const ffglex::ScreenQuad& quad);
    // Counts a frame of the instance that does not run the stage; the last of kDebrisLayerKeepFrames in a
    // row lets the layers go.
    void FrameWithoutDebris();

    // The parts of DrawDebris, in their order.
    DebrisStep NextStep(const DebrisFrame& frame);  // advances the clock and the frame counter
    void Simulate(const DebrisStep& step, const DebrisFields& fields, const ffglex::ScreenQuad& quad);
    void CaptureAtlas(const DebrisStep& step, const ffglex::ScreenQuad& quad);
    void Flip() { index = 1 - index; }
    // Draws the pieces into the layers (w x h), then composes them with the effect picture into the
    // bound framebuffer at (x, y, w, h). Without layers, the effect picture alone, and false.
    bool Render(const DebrisStep& step, int x, int y, int w, int h, const ffglex::ScreenQuad& quad);

    // Deletes programs and targets, drops the pooled target and clears the latches; harmless twice.
    void Release();

    // Called where each pass opens; none by default.
    void SetPassMark(void (*mark)(DebrisStagePass)) { passMark = mark; }

    // For inspection.
    const ffglex::RenderTarget& CurrentState(int s) const { return state[s][index]; }  // s0..s3
    const ffglex::RenderTarget& StateMember(int s, int member) const { return state[s][member]; }
    const ffglex::RenderTarget& CurrentAtlas() const { return atlas[index]; }
    const ffglex::RenderTarget& AtlasMember(int member) const { return atlas[member]; }
    int Width() const { return width; }  // of the effect target; 0 without one
    int Height() const { return height; }
    bool HasEffectTarget() const { return effectTarget != nullptr; }
    const ffglex::FFGLShader& SimulationProgram() const { return simulation; }
    // The pieces' program that draws a material of this shape (shapes past the last draw as the last).
    const ffglex::FFGLShader& PiecesProgram(int shape) const { return pieces[PiecesVariant(shape)]; }
    const ffglex::FFGLShader& CompositeProgram() const { return composite; }
    // Layer k of the last Render (kDebrisLayers of them, shared with the context's other instances);
    // empty before one, when they could not be made and once they are let go.
    const ffglex::RenderTarget& Layer(int k) const { return PooledRenderTarget(layers, k); }
    const ffglex::FFGLShader& AtlasProgram() const { return atlasCapture; }
    bool CompileFailed() const { return compileFailed; }
    const DebrisSources& Sources() const { return sources; }

    // Test hooks: programs built from other texts (to break one), and a frame counter set ahead (to
    // reach late seeds without running thousands of frames).
    void ReplaceSourcesForTest(const DebrisSources& replacement) { sources = replacement; }
    void SetFrameCountForTest(uint32_t count) { frameCount = count; }

private:
    // The context's shared layers at w x h, clear, and this instance's reach mask for them; false when
    // they cannot be made. Every use leaves the layers clear, as the pool makes them.
    bool PrepareLayers(int w, int h);
    // Marks the tiles of the layers that this frame's pieces and shadows can reach.
    void MarkReach(const DebrisStep& step, int w, int h, const ffglex::ScreenQuad& quad);
    void DrawPieces(const DebrisStep& step, int w, int h, const ffglex::ScreenQuad& quad);
    // Clears the marked tiles of the layers.
    void ClearReach(int w, int h, const ffglex::ScreenQuad& quad);
    void Mark(DebrisStagePass pass) const {
        if (passMark) passMark(pass);
    }
    static int PiecesVariant(int shape);
    bool CreateTargets();
    void ReleaseTargets();
    void ReleaseLayers();
    void FreePrograms();

    DebrisSources sources;
    ffglex::FFGLShader simulation, composite, atlasCapture;
    // One per shape, the shape compiled in: a renderer that runs every branch of a program would
    // otherwise shade all nine shapes at every pixel of every piece.
    ffglex::FFGLShader pieces[kDebrisShapes];
    ffglex::FFGLShader reachMark, reachClear;
    bool compileFailed = false;  // set by a failed compile, cleared by Release
    PooledTarget* effectTarget = nullptr;
    int width = 0;  // of the effect target
    int height = 0;
    ffglex::RenderTarget state[4][2];  // s0..s3, both members of each pair
    ffglex::RenderTarget atlas[2];
    PooledTarget* layers = nullptr;  // of the render's viewport size
    ffglex::RenderTarget reach;      // one texel per tile of the layers
    int framesWithoutDebris = 0;
    void (*passMark)(DebrisStagePass) = nullptr;
    int index = 0;  // the current member of every pair; the other one is written
    float clock = 0.0f;
    uint32_t frameCount = 0;
};

}  // namespace qz

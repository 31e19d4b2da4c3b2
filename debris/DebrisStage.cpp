/*
 * Simulates the pieces in textures and draws them over the effect picture. PrepareDebris readies
 * programs and targets, the main pass then fills the effect target, and DrawDebris runs the rest:
 * step values, simulation, atlas capture, flip, render. State and atlas are pairs in which index
 * names the member to read and the other is written, so the flip has to fall between capture and
 * render. The layers come from a shared pool and must be clear again after use, for which the
 * reach mask records the tiles touched.
 */
#include "debris/DebrisStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "kDebrisAtlasFS.h"
#include "kDebrisCompositeFS.h"
#include "kDebrisPiecesFS.h"
#include "kDebrisPiecesVS.h"
#include "kDebrisPlace.h"
#include "kDebrisReachFS.h"
#include "kDebrisSimFS.h"
#include "kDebrisTileVS.h"
#include "kDebrisZeroFS.h"
#include "kQuadVS.h"

namespace qz {

// Takes the fraction of a multiple of 0.61803 and adds 1. Frame 1 gives 1.61803, frame 2 gives
// 1.23606 (from 1.23606 less its whole part), and frame 9973 wraps to exactly 1. The modulo bounds
// the product, and the double keeps its fraction exact enough before the cast to float.
float DebrisSeed(uint32_t frameNumber) {
    const double step = static_cast<double>(frameNumber % 9973u) * 0.61803;
    return static_cast<float>(step - std::floor(step)) + 1.0f;
}

// At 4095.99 a step of 0.02 lands near 0.01. Just below the wrap a float still resolves about
// 0.00024 s, far finer than a frame; without the wrap, small steps would in time be rounded away.
float AdvanceDebrisClock(float clock, float dt) { return std::fmod(clock + dt, 4096.0f); }

// Unknown names are ignored by Set, so each program takes the fields it declares.
void SetDebrisMaterial(ffglex::FFGLShader& p, const DebrisMaterial& m) {
    p.Set("mG", m.mG);
    p.Set("mTau", m.mTau);
    p.Set("mInherit", m.mInherit);
    p.Set("mPop", m.mPop);
    p.Set("mSpin", m.mSpin);
    p.Set("mFlutA", m.mFlutA);
    p.Set("mFlutW", m.mFlutW);
    p.Set("mStretch", m.mStretch);
    p.Set("mExpand", m.mExpand);
    p.Set("mTwinkle", m.mTwinkle);
    p.Set("mAdditive", m.mAdditive);
    p.Set("mLife", m.mLife);
    p.Set("mSizeMin", m.mSizeMin);
    p.Set("mSizeMax", m.mSizeMax);
    p.Set("mSpawn", m.mSpawn);
    p.Set("mDrip", m.mDrip);
    p.Set("mQuant", m.mQuant);
    p.Set("mTurb", m.mTurb);
    p.Set("mShape", static_cast<int>(m.mShape));
    p.Set("mSizeBy", m.mSizeBy);
    p.Set("mRest", m.mRest);
    p.Set("mFric", m.mFric);
    p.Set("mCollide", m.mCollide);
}

namespace {

// Both stages of the pieces' program place pieces by one shared text, put right after the #version line
// behind the given definitions.
std::string WithPlacement(const char* source, const std::string& defines = "") {
    // GLSL wants #version ahead of all else but comments and blank space, so the insertion point
    // is just after the first line break. The definitions go before the placement text, which can
    // then use them too.
    std::string text(source);
    return text.insert(text.find('\n') + 1, defines + kDebrisPlace);
}

// The uniforms by which the pieces' vertex stage places every piece over layers of w x h.
void SetPlacement(ffglex::FFGLShader& program, const DebrisStep& step, int w, int h) {
    SetDebrisMaterial(program, step.material);
    program.Set("aspect", step.aspect);
    program.Set("lastDt", step.dt);
    program.Set("viewSize", static_cast<float>(w), static_cast<float>(h));
}

}  // namespace

DebrisStage::DebrisStage() : sources{kDebrisSimFS, kDebrisPiecesFS, kDebrisCompositeFS, kDebrisAtlasFS} {}

// Keeps the index inside the array of programs: shape 9 draws as 8, and a negative one as 0.
int DebrisStage::PiecesVariant(int shape) { return std::clamp(shape, 0, kDebrisShapes - 1); }

bool DebrisStage::CompilePrograms() {
    const auto piecesReady = [this] {
        return std::all_of(std::begin(pieces), std::end(pieces), [](const auto& p) { return p.IsReady(); });
    };
    if (simulation.IsReady() && piecesReady() && composite.IsReady() && atlasCapture.IsReady() &&
        reachMark.IsReady() && reachClear.IsReady()) {
        return true;
    }
    // Without this latch a broken shader would be compiled again at every call, which means every
    // frame through PrepareDebris.
    if (compileFailed) return false;
    bool compiled = simulation.Compile(kQuadVS, sources.simulation) && composite.Compile(kQuadVS, sources.composite) &&
                    atlasCapture.Compile(kQuadVS, sources.atlas) &&
                    reachMark.Compile(WithPlacement(kDebrisPiecesVS), kDebrisReachFS) &&
                    reachClear.Compile(kDebrisTileVS, kDebrisZeroFS);
    for (int shape = 0; compiled && shape < kDebrisShapes; ++shape) {
        const std::string shapeDefine = "#define FX_PIECE_SHAPE " + std::to_string(shape) + "\n";
        // The shape is defined for the fragment stage only; the vertex text is the same for all
        // variants. The loop stops at the first failure because its condition tests compiled.
        compiled = pieces[shape].Compile(WithPlacement(kDebrisPiecesVS), WithPlacement(sources.pieces, shapeDefine));
    }
    if (!compiled) {
        // Drops the programs that did compile, so a failure leaves no partial set behind.
        FreePrograms();
        compileFailed = true;
        return false;
    }
    return true;
}

bool DebrisStage::CreateTargets() {
    // The atlas pair can speak for the state textures too: atlas[1] is the last target made, and a
    // failure on the way releases everything.
    if (atlas[0].Exists() && atlas[1].Exists()) return true;
    for (int k = 0; k < 2; ++k) {
        const bool made = Recreate(state[0][k], kDebrisPieces, 1, GL_RGBA32F) &&
                          Recreate(state[1][k], kDebrisPieces, 1, GL_RGBA32F) &&
                          Recreate(state[2][k], kDebrisPieces, 1, GL_RGBA32F) &&
                          Recreate(state[3][k], kDebrisPieces, 1, GL_RGBA32F) &&
                          Recreate(atlas[k], kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8);
        if (!made) {
            // A partial set is dropped, so a later frame starts again from nothing.
            ReleaseTargets();
            return false;
        }
    }
    // Every piece starts dead.
    for (int k = 0; k < 2; ++k) {
        // Both members are cleared, because index keeps its value through a Release and either one
        // may be the first to be read.
        for (auto& s : state) s[k].Clear(0, 0, 0, 0);
        atlas[k].Clear(0, 0, 0, 0);
    }
    return true;
}

void DebrisStage::ReleaseTargets() {
    for (int k = 0; k < 2; ++k) {
        for (auto& s : state) s[k].Release();
        atlas[k].Release();
    }
    ReleaseLayers();
}

void DebrisStage::ReleaseLayers() {
    ReleasePooledTarget(layers);
    reach.Release();
}

void DebrisStage::FreePrograms() {
    simulation.FreeGLResources();
    for (auto& p : pieces) p.FreeGLResources();
    reachMark.FreeGLResources();
    reachClear.FreeGLResources();
    composite.FreeGLResources();
    atlasCapture.FreeGLResources();
}

// Each step runs only if the one before succeeded, so no targets are allocated for programs that
// do not compile. The size is stored last, and NextStep takes the aspect from it.
bool DebrisStage::PrepareDebris(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    if (!CompilePrograms()) return false;
    if (!AcquirePooledTarget(effectTarget, w, h)) return false;
    if (!CreateTargets()) return false;
    width = w;
    height = h;
    return true;
}

DebrisStep DebrisStage::NextStep(const DebrisFrame& frame) {
    clock = AdvanceDebrisClock(clock, frame.frameDt);
    ++frameCount;
    DebrisStep step{};
    // The caller runs the stage only for a row; an index outside the table must still never be read.
    step.material = kDebrisMaterials[std::clamp(frame.materialRow, 0, kDebrisMaterialCount - 1)];
    // Scales the step's own copy, so the table stays as it is. A row with mCollide 0, such as
    // Light, stays at 0 whatever the parameter says.
    step.material.mCollide *= frame.collide;
    step.floor = frame.ground;
    step.dt = frame.frameDt;
    step.amount = frame.amount;
    step.inertia = frame.inertia;
    step.seed = DebrisSeed(frameCount);
    step.aspect = height >= 1 ? static_cast<float>(width) / static_cast<float>(height) : 1.7778f;
    step.useMotion = frame.useMotion ? 1.0f : 0.0f;
    step.ptime = clock;
    return step;
}

// Writes one state texture per pass. All four passes read the current members and write only the
// other ones, so stage 3 sees the same old state as stage 0, and no pass samples the texture it
// draws into.
void DebrisStage::Simulate(const DebrisStep& step, const DebrisFields& fields, const ffglex::ScreenQuad& quad) {
    for (int stage = 0; stage < 4; ++stage) {
        RunPass(simulation, state[stage][1 - index],
                {{"fxTex", EffectTarget().texture},
                 {"s0Tex", state[0][index].texture},
                 {"s1Tex", state[1][index].texture},
                 {"s2Tex", state[2][index].texture},
                 {"physTex", fields.phys},
                 {"fieldTex", fields.mask},
                 {"motionTex", fields.motion},
                 {"s3Tex", state[3][index].texture}},
                quad, [&](ffglex::FFGLShader& p) {
                    SetDebrisMaterial(p, step.material);
                    p.Set("mFloor", step.floor);
                    p.Set("useMotion", step.useMotion);
                    p.Set("dt", step.dt);
                    p.Set("amount", step.amount);
                    p.Set("inertia", step.inertia);
                    p.Set("seed", step.seed);
                    p.Set("stage", static_cast<float>(stage));
                    p.Set("aspect", step.aspect);
                });
    }
}

// Runs before the flip, so the state just simulated is still at 1 - index, while the atlas to
// carry over is at index. Reading the state at index here would show the pieces as they were a
// step earlier.
void DebrisStage::CaptureAtlas(const DebrisStep& step, const ffglex::ScreenQuad& quad) {
    RunPass(atlasCapture, atlas[1 - index],
            {{"fxTex", EffectTarget().texture},
             {"prevAtlas", atlas[index].texture},
             {"s0Tex", state[0][1 - index].texture},
             {"s2Tex", state[2][1 - index].texture}},
            quad, [&](ffglex::FFGLShader& p) { p.Set("aspect", step.aspect); });
}

bool DebrisStage::PrepareLayers(int w, int h) {
    if (!AcquirePooledTarget(layers, w, h, kDebrisLayerFormat, kDebrisLayers)) return false;
    // Rounds up so that a partial tile at the edge is covered: 1920 x 1080 gives 60 x 34 tiles,
    // the last row being only 24 pixels high.
    const int gridWidth = (w + kDebrisTile - 1) / kDebrisTile, gridHeight = (h + kDebrisTile - 1) / kDebrisTile;
    if (reach.width == gridWidth && reach.height == gridHeight && reach.Exists()) return true;
    if (Recreate(reach, gridWidth, gridHeight, GL_R8)) return true;
    // Layers without a mask could not be cleared after use, so both are given up together.
    ReleaseLayers();
    return false;
}

void DebrisStage::MarkReach(const DebrisStep& step, int w, int h, const ffglex::ScreenQuad& quad) {
    // Marks of the previous frame must go first, or its tiles would be cleared again as well.
    reach.Clear(0, 0, 0, 0);
    ffglex::ScopedFBOBinding bind(reach.fbo);
    ffglex::ScopedViewport viewport(0, 0, reach.width, reach.height);
    ffglex::ScopedProgramThenZero use(reachMark.GetGLID());
    const ScopedPassInputs bound(reachMark, {{"s0Tex", state[0][index].texture},
                                             {"s1Tex", state[1][index].texture},
                                             {"s2Tex", state[2][index].texture},
                                             {"s3Tex", state[3][index].texture}});
    // Takes the size of the layers, not of the mask, although the viewport is the mask's. The
    // placement must agree with DrawPieces, or pieces could leave pixels in tiles that were never
    // marked.
    SetPlacement(reachMark, step, w, h);
    reachMark.Set("tileSize", static_cast<float>(kDebrisTile));
    quad.DrawInstances(2 * kDebrisPieces);
}

void DebrisStage::ClearReach(int w, int h, const ffglex::ScreenQuad& quad) {
    ffglex::ScopedFBOBinding bind(PooledLayersFramebuffer(layers));
    ffglex::ScopedViewport viewport(0, 0, w, h);
    ffglex::ScopedProgramThenZero use(reachClear.GetGLID());
    const ScopedPassInputs bound(reachClear, {{"reachTex", reach.texture}});
    reachClear.Set("viewSize", static_cast<float>(w), static_cast<float>(h));
    reachClear.Set("tileSize", static_cast<float>(kDebrisTile));
    // One instance per tile, marked or not: 60 x 34 makes 2040. The mask must still hold the marks
    // of the frame just drawn.
    quad.DrawInstances(reach.width * reach.height);
}

void DebrisStage::DrawPieces(const DebrisStep& step, int w, int h, const ffglex::ScreenQuad& quad) {
    ffglex::ScopedFBOBinding bind(PooledLayersFramebuffer(layers));
    ffglex::ScopedViewport viewport(0, 0, w, h);
    ffglex::ScopedBlendThenDefault blend;
    for (GLuint k = 0; k < kDebrisLayers; ++k) glEnablei(GL_BLEND, k);
    // Pieces lie over their layer in draw order, which is index order.
    for (GLuint k : {0u, 1u}) {
        glBlendEquationi(k, GL_FUNC_ADD);
        // Colour is taken as already multiplied by alpha: a piece adding 0.1 at alpha 0.25 over
        // 0.8 gives 0.1 + 0.8 * 0.75 = 0.7.
        glBlendFunci(k, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Glow adds up; the floor shadow in the front glow's alpha keeps the darkest piece's.
    glBlendEquationSeparatei(2, GL_FUNC_ADD, GL_MAX);
    glBlendEquationi(3, GL_FUNC_ADD);
    for (GLuint k : {2u, 3u}) glBlendFunci(k, GL_ONE, GL_ONE);
    ffglex::FFGLShader& program = pieces[PiecesVariant(step.material.mShape)];
    ffglex::ScopedProgramThenZero use(program.GetGLID());
    const ScopedPassInputs bound(program, {{"fxTex", EffectTarget().texture},
                                          {"atlasTex", atlas[index].texture},
                                          {"s0Tex", state[0][index].texture},
                                          {"s1Tex", state[1][index].texture},
                                          {"s2Tex", state[2][index].texture},
                                          {"s3Tex", state[3][index].texture}});
    SetPlacement(program, step, w, h);
    program.Set("ptime", step.ptime);
    // Each piece's quad, then each piece's floor-shadow quad.
    quad.DrawInstances(2 * kDebrisPieces);
}

// Expects the state and atlas to be flipped already, since all its passes read the members at
// index. An empty viewport counts as having no layers.
bool DebrisStage::Render(const DebrisStep& step, int x, int y, int w, int h, const ffglex::ScreenQuad& quad) {
    Mark(DebrisStagePass::Pieces);
    const bool layered = w > 0 && h > 0 && PrepareLayers(w, h);
    if (layered) {
        MarkReach(step, w, h, quad);
        DrawPieces(step, w, h, quad);
    }
    Mark(DebrisStagePass::Composite);
    ffglex::ScopedViewport viewport(x, y, w, h);
    // Without layers the samplers get texture 0 and useLayers tells the program so.
    DrawPass(composite,
             {{"fxTex", EffectTarget().texture},
              {"frontTex", layered ? Layer(0).texture : 0},
              {"backTex", layered ? Layer(1).texture : 0},
              {"glowFTex", layered ? Layer(2).texture : 0},
              {"glowBTex", layered ? Layer(3).texture : 0}},
             quad, [&](ffglex::FFGLShader& p) {
                 p.Set("viewOrigin", static_cast<float>(x), static_cast<float>(y));
                 p.Set("useLayers", layered ? 1.0f : 0.0f);
             });
    // Has to wait for the composite, which reads the layers. It cannot be left out, because the
    // next user of the shared layers expects them clear.
    if (layered) ClearReach(w, h, quad);
    return layered;
}

bool DebrisStage::DrawDebris(const DebrisFrame& frame, const ffglex::ScreenQuad& quad) {
    // Restarts the count, so only an unbroken run of frames without debris releases the layers.
    framesWithoutDebris = 0;
    const DebrisStep step = NextStep(frame);
    Mark(DebrisStagePass::Simulation);
    Simulate(step, {frame.physField, frame.maskField, frame.motionField}, quad);
    Mark(DebrisStagePass::Atlas);
    CaptureAtlas(step, quad);
    // From here on index names the state and atlas just written, which is what Render reads.
    Flip();
    return Render(step, frame.hostX, frame.hostY, frame.hostWidth, frame.hostHeight, quad);
}

// The layers go once, on the 60th such frame in a row, and the count then rests at 60 until
// DrawDebris resets it. State and atlas are kept, so the pieces carry on from where they stood.
void DebrisStage::FrameWithoutDebris() {
    // Counted up to the release only, so a long run without debris never overflows the count.
    if (framesWithoutDebris < kDebrisLayerKeepFrames && ++framesWithoutDebris == kDebrisLayerKeepFrames) {
        ReleaseLayers();
    }
}

void DebrisStage::Release() {
    FreePrograms();
    // Lets the next PrepareDebris or CompilePrograms try the shaders again.
    compileFailed = false;
    ReleasePooledTarget(effectTarget);
    // Takes the shared layers and the reach mask along with the state and atlas.
    ReleaseTargets();
    width = height = 0;
}

}  // namespace qz

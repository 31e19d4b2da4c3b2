#include "debris/DebrisStage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kDebrisAtlasFS.h"
#include "kDebrisPlace.h"
#include "kDebrisRenderFS.h"
#include "kDebrisTilesFS.h"
#include "kDebrisSimFS.h"
#include "kQuadVS.h"

namespace qz {

float DebrisSeed(uint32_t frameNumber) {
    const double step = static_cast<double>(frameNumber % 9973u) * 0.61803;
    return static_cast<float>(step - std::floor(step)) + 1.0f;
}

float AdvanceDebrisClock(float clock, float dt) { return std::fmod(clock + dt, 4096.0f); }

namespace {

// Unknown names are ignored by Set, so each program takes the fields it declares.
void SetMaterial(ffglex::FFGLShader& p, const DebrisMaterial& m) {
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

// The render and marks passes place pieces by one shared text, put right after their #version line.
std::string WithPlacement(const char* source) {
    std::string text(source);
    return text.insert(text.find('\n') + 1, kDebrisPlace);
}

}  // namespace

DebrisStage::DebrisStage() : sources{kDebrisSimFS, kDebrisRenderFS, kDebrisAtlasFS, kDebrisTilesFS} {}

bool DebrisStage::CompilePrograms() {
    if (!simulation.IsReady() || !render.IsReady() || !atlasCapture.IsReady()) {
        if (compileFailed) return false;
        if (!simulation.Compile(kQuadVS, sources.simulation) || !render.Compile(kQuadVS, WithPlacement(sources.render)) ||
            !atlasCapture.Compile(kQuadVS, sources.atlas)) {
            FreePrograms();
            compileFailed = true;
            return false;
        }
    }
    // The marks only spare the render pass work: without them it tests every piece, as without their target.
    if (!tileMarks.IsReady() && !marksCompileFailed) {
        marksCompileFailed = !tileMarks.Compile(kQuadVS, WithPlacement(sources.tiles));
    }
    return true;
}

bool DebrisStage::CreateTargets() {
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
    tiles.Release();
}

void DebrisStage::FreePrograms() {
    simulation.FreeGLResources();
    render.FreeGLResources();
    atlasCapture.FreeGLResources();
    tileMarks.FreeGLResources();
}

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
                    SetMaterial(p, step.material);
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

void DebrisStage::CaptureAtlas(const DebrisStep& step, const ffglex::ScreenQuad& quad) {
    RunPass(atlasCapture, atlas[1 - index],
            {{"fxTex", EffectTarget().texture},
             {"prevAtlas", atlas[index].texture},
             {"s0Tex", state[0][1 - index].texture},
             {"s2Tex", state[2][1 - index].texture}},
            quad, [&](ffglex::FFGLShader& p) { p.Set("aspect", step.aspect); });
}

bool DebrisStage::MarkTiles(const DebrisStep& step, int w, int h, const ffglex::ScreenQuad& quad) {
    if (!tileMarks.IsReady()) return false;
    const int across = (w + kDebrisTile - 1) / kDebrisTile;
    const int down = (h + kDebrisTile - 1) / kDebrisTile;
    if (!tiles.Exists() || tiles.width != across || tiles.height != down) {
        if (!Recreate(tiles, across, down, GL_RGBA32F)) return false;
    }
    RunPass(tileMarks, tiles,
            {{"s0Tex", state[0][index].texture},
             {"s1Tex", state[1][index].texture},
             {"s2Tex", state[2][index].texture},
             {"s3Tex", state[3][index].texture}},
            quad, [&](ffglex::FFGLShader& p) {
                SetMaterial(p, step.material);
                p.Set("aspect", step.aspect);
                p.Set("lastDt", step.dt);
                p.Set("viewSize", static_cast<float>(w), static_cast<float>(h));
                p.Set("tileSize", static_cast<float>(kDebrisTile));
            });
    return true;
}

void DebrisStage::Render(const DebrisStep& step, int x, int y, int w, int h, const ffglex::ScreenQuad& quad) {
    const bool culled = cullByTiles && MarkTiles(step, w, h, quad);
    ffglex::ScopedViewport viewport(x, y, w, h);
    DrawPass(render,
             {{"fxTex", EffectTarget().texture},
              {"atlasTex", atlas[index].texture},
              {"s0Tex", state[0][index].texture},
              {"s1Tex", state[1][index].texture},
              {"s2Tex", state[2][index].texture},
              {"s3Tex", state[3][index].texture},
              {"tileTex", culled ? tiles.texture : 0}},
             quad, [&](ffglex::FFGLShader& p) {
                 SetMaterial(p, step.material);
                 p.Set("aspect", step.aspect);
                 p.Set("ptime", step.ptime);
                 p.Set("lastDt", step.dt);
                 p.Set("useTiles", culled ? 1.0f : 0.0f);
                 p.Set("tileOrigin", static_cast<float>(x), static_cast<float>(y));
                 p.Set("tileSize", static_cast<float>(kDebrisTile));
             });
}

void DebrisStage::DrawDebris(const DebrisFrame& frame, const ffglex::ScreenQuad& quad) {
    const DebrisStep step = NextStep(frame);
    Simulate(step, {frame.physField, frame.maskField, frame.motionField}, quad);
    CaptureAtlas(step, quad);
    Flip();
    Render(step, frame.hostX, frame.hostY, frame.hostWidth, frame.hostHeight, quad);
}

void DebrisStage::Release() {
    FreePrograms();
    compileFailed = marksCompileFailed = false;
    ReleasePooledTarget(effectTarget);
    ReleaseTargets();
    width = height = 0;
}

}  // namespace qz

// The temporal passes one at a time on a real context: hand-made textures in, floats read back,
// compared with values worked out by hand from each pass's rules.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "kQuadVS.h"
#include "kRevealFS.h"
#include "kStabFS.h"
#include "pipeline/MaskField.h"
#include "pipeline/MotionField.h"
#include "pipeline/BodyPhysics.h"
#include "pipeline/Stabiliser.h"
#include "tests/support/HostFixture.h"
#include "tests/support/TargetPixels.h"

namespace {

using qzhost::FloatImage;
using Rgba = std::array<float, 4>;

constexpr float kDt60 = 1.0f / 60.0f;

using qztest::Read;
using qztest::Upload;

void ExpectRgba(const Rgba& actual, const Rgba& expected, float tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", channel " << "rgba"[c];
    }
}

class TemporalPass : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quad_.Initialise());
    }
    void TearDown() override {
        quad_.Release();
        GlTest::TearDown();
    }

    ffglex::ScreenQuad quad_;
};

// ---- Motion field ----

// The motion field is stepped by the mask field's tap pass, so the fixture runs the mask field with it.
class MotionFieldPass : public TemporalPass {
protected:
    void SetUp() override {
        TemporalPass::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mask_.CompilePrograms());
        ASSERT_TRUE(motion_.CompileProgram());
    }
    void TearDown() override {
        motion_.program.FreeGLResources();
        motion_.ReleaseTargets();
        mask_.ReleaseTargets();
        mask_.ReleasePrograms();
        TemporalPass::TearDown();
    }

    bool CreateTargets(int w, int h) {
        return mask_.CreateTargets(w, h) && motion_.CreateTargets(w, h, mask_.workA.texture);
    }
    // One frame of the mask field (alpha as the mask) stepping the motion field.
    void Step(GLuint input, float sens, float decay, float frameDt) {
        const qz::MotionStep step{motion_, sens, decay, frameDt};
        mask_.Run({input, 1.0f, 1.0f, 0.0f, 0.12f, 0.8f, frameDt}, quad_, &step);
    }

    // A warm field of width x height holding prev, then one pass over an input twice the field's
    // size, so each field texel's four taps fall on the centres of its own 2 x 2 input block.
    FloatImage Run(const FloatImage& prev, const std::vector<float>& greyPerTexel, float sens, float decay,
                   float frameDt) {
        const int w = prev.width, h = prev.height;
        EXPECT_TRUE(CreateTargets(w, h));
        motion_.warmUp.count = 0;
        Upload(motion_.field.Newest(), prev);
        FloatImage input = FloatImage::Filled(2 * w, 2 * h, {0, 0, 0, 1});
        for (int y = 0; y < 2 * h; ++y) {
            for (int x = 0; x < 2 * w; ++x) {
                const float g = greyPerTexel[(y / 2) * w + x / 2];
                std::copy_n(Rgba{g, g, g, 1}.begin(), 4, input.Pixel(x, y));
            }
        }
        const auto texture = qzhost::HostTexture::FromFloats(input);
        Step(texture.Name(), sens, decay, frameDt);
        return Read(motion_.field.Newest());
    }

    qz::MaskField mask_;
    qz::MotionField motion_;
};

TEST_F(MotionFieldPass, RawMotionRampsFromTheSensitivityThreshold) {
    struct Case {
        float sens;
        float change;
        float raw;
    };
    // Sens 0.5: ramp from 0.076 to 0.21; sens 1.0: from 0.012 to 0.05.
    const Case cases[] = {{0.5f, 0.070f, 0.0f}, {0.5f, 0.143f, 0.5f}, {0.5f, 0.210f, 1.0f}, {0.5f, 0.400f, 1.0f},
                          {1.0f, 0.011f, 0.0f}, {1.0f, 0.031f, 0.5f}, {1.0f, 0.050f, 1.0f}};
    for (const Case& c : cases) {
        const FloatImage prev = FloatImage::Filled(2, 2, {0, 0, 0.25f, 1});
        const FloatImage out = Run(prev, std::vector<float>(4, 0.25f + c.change), c.sens, 0.92f, kDt60);
        ExpectRgba(out.At(0, 0), {c.raw, c.raw, 0.25f + c.change, 1.0f}, 2e-3f,
                   "sens " + std::to_string(c.sens) + ", change " + std::to_string(c.change));
    }
}

TEST_F(MotionFieldPass, HistoryDecayIsNormalisedTo60FpsAndCapped) {
    struct Case {
        float decay;
        float frameDt;
        float expected;
    };
    const Case cases[] = {
        {0.92f, kDt60, 0.92f},
        {0.92f, 1.0f / 30.0f, 0.8464f},   // 0.92 squared
        {1.0f, 1.0f / 15.0f, 0.996006f},  // used as 0.999, four frames' worth
        {-0.2f, kDt60, 0.0f},
    };
    for (const Case& c : cases) {
        const FloatImage out = Run(FloatImage::Filled(4, 4, {1, 0, 0.5f, 1}), std::vector<float>(16, 0.5f), 0.6f,
                                   c.decay, c.frameDt);
        ExpectRgba(out.At(1, 2), {c.expected, 0.0f, 0.5f, 1.0f}, 6e-4f,
                   "decay " + std::to_string(c.decay) + " at dt " + std::to_string(c.frameDt));
    }
}

TEST_F(MotionFieldPass, StillPictureHistorySpreadsOneTexelAndFades) {
    FloatImage prev = FloatImage::Filled(7, 7, {0, 0, 0.5f, 1});
    prev.Pixel(3, 3)[0] = 1.0f;
    const FloatImage out = Run(prev, std::vector<float>(49, 0.5f), 0.6f, 0.92f, kDt60);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int d = std::abs(x - 3) + std::abs(y - 3);
            // Centre: half its own history; the four neighbours: half of a quarter of it.
            const float expected = d == 0 ? 0.46f : (d == 1 ? 0.115f : 0.0f);
            ExpectRgba(out.At(x, y), {expected, 0.0f, 0.5f, 1.0f}, 5e-4f,
                       "texel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

// The mask written beside the motion field is the mask's own: full where the input is opaque, its luma
// in alpha.
TEST_F(MotionFieldPass, ColdFramesRecordLuminanceButNoMotion) {
    ASSERT_TRUE(CreateTargets(1, 1));
    const float greys[] = {0.2f, 0.9f, 0.2f};
    const float expectedRaw[] = {0.0f, 0.0f, 1.0f};
    for (int frame = 0; frame < 3; ++frame) {
        const float g = greys[frame];
        const auto texture = qzhost::HostTexture::FromFloats(FloatImage::Filled(2, 2, {g, g, g, 1}));
        Step(texture.Name(), 0.6f, 0.92f, kDt60);
        const Rgba out = Read(motion_.field.Newest()).At(0, 0);
        EXPECT_NEAR(out[1], expectedRaw[frame], 1e-3f) << "frame " << frame;
        EXPECT_NEAR(out[2], greys[frame], 1e-3f) << "frame " << frame;
        ExpectRgba(Read(mask_.field.Newest()).At(0, 0), {1.0f, 1.0f, 1.0f, greys[frame]}, 1e-3f,
                   "mask, frame " + std::to_string(frame));
    }
}

// ---- Stabilisation and motion reveal ----

TEST(Stabiliser, DecisionAndWarmUps) {
    struct Case {
        bool scopeOn, smoothOn, revealOn, runs;
    };
    const Case cases[] = {{false, true, false, false}, {true, false, false, false}, {true, true, false, true},
                          {false, false, true, true}};
    for (const Case& c : cases) {
        qz::Stabiliser s;
        EXPECT_EQ(s.Decide(c.scopeOn, c.smoothOn, c.revealOn), c.runs)
            << c.scopeOn << c.smoothOn << c.revealOn;
        EXPECT_EQ(s.active, c.runs);
        EXPECT_EQ(s.revealActive, c.revealOn);
    }

    qz::Stabiliser s;
    s.warmUp.count = s.revealWarmUp.count = 0;
    ASSERT_TRUE(s.Decide(true, true, false));
    EXPECT_EQ(s.warmUp.count, 2) << "a start re-arms the stabilisation";
    EXPECT_EQ(s.revealWarmUp.count, 2);
    s.warmUp.count = s.revealWarmUp.count = 0;
    ASSERT_TRUE(s.Decide(true, true, false));
    EXPECT_EQ(s.warmUp.count, 0) << "a running stabilisation stays warm";
    ASSERT_TRUE(s.Decide(true, true, true));
    EXPECT_EQ(s.warmUp.count, 0);
    EXPECT_EQ(s.revealWarmUp.count, 2) << "a reveal that starts again is cold";
    EXPECT_FALSE(s.Decide(false, true, false));
    EXPECT_FALSE(s.active);
    EXPECT_FALSE(s.revealActive);
}

TEST(Stabiliser, CopySize) {
    struct Case {
        int pictureWidth, pictureHeight;
        float scale;
        int scaledWidth, scaledHeight;
        int width, height;
    };
    const Case cases[] = {{1920, 1080, 2.0f / 3.0f, 1280, 720, 1280, 720},
                          {1920, 1080, 1.0f, 640, 360, 1920, 1080},
                          {640, 360, 0.5f, 1920, 1080, 640, 360},
                          {0, 0, 1.0f, 16, 16, 1, 1}};
    for (const Case& c : cases) {
        const qz::TargetSize size =
            qz::StabilisedSize(c.pictureWidth, c.pictureHeight, c.scale, c.scaledWidth, c.scaledHeight);
        EXPECT_EQ(size.width, c.width) << c.pictureWidth << " at " << c.scale;
        EXPECT_EQ(size.height, c.height) << c.pictureHeight << " at " << c.scale;
    }
}

class StabilisationPass : public TemporalPass {
protected:
    void SetUp() override {
        TemporalPass::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(stab_.program.Compile(kQuadVS, kStabFS));
        ASSERT_TRUE(stab_.revealProgram.Compile(kQuadVS, kRevealFS));
    }
    void TearDown() override {
        stab_.ReleasePrograms();
        stab_.ReleaseTargets();
        TemporalPass::TearDown();
    }

    // One warm pass of a 1 x 1 copy whose previous frame is prev.
    Rgba StabiliseWarm(const Rgba& prev, const Rgba& current, float edgeSmooth, float frameDt) {
        EXPECT_TRUE(stab_.EnsureTargets(1, 1));
        stab_.warmUp.count = 0;
        Upload(stab_.input.Newest(), FloatImage::Filled(1, 1, prev));
        const auto host = qzhost::HostTexture::FromFloats(FloatImage::Filled(1, 1, current));
        stab_.Run(host.Name(), 1.0f, 1.0f, edgeSmooth, frameDt, quad_);
        return Read(stab_.input.Newest()).At(0, 0);
    }

    qz::Stabiliser stab_;
};

// Grey 0.6 at the given alpha, premultiplied; alphas are whole 8-bit steps, as the copies store them.
Rgba Grey(float alpha) { return {0.6f * alpha, 0.6f * alpha, 0.6f * alpha, alpha}; }

TEST_F(StabilisationPass, AlphaIsSmoothedAndColourFollowsTheCurrentFrame) {
    struct Case {
        const char* what;
        float prevAlpha, alpha, edgeSmooth, frameDt, expected;
    };
    const float a128 = 128.0f / 255.0f;
    const float a77 = 77.0f / 255.0f;
    const Case cases[] = {
        // 1 - (0.9 x 0.8) = 0.28 of a small change per frame at 60 fps, 1 - 0.72^2 at 30 fps.
        {"flicker of 0.05 at 60 fps", a128, a128 + 0.05f, 0.8f, kDt60, a128 + 0.28f * 0.05f},
        {"flicker of 0.05 at 30 fps", a128, a128 + 0.05f, 0.8f, 1.0f / 30.0f, a128 + 0.4816f * 0.05f},
        {"a change of 0.275 is half-way up the ramp", a77, a77 + 0.275f, 0.8f, kDt60, a77 + 0.78f * 0.275f},
        {"a step of 0.45 passes at once", a77, a77 + 0.45f, 0.8f, kDt60, a77 + 0.45f},
        {"a fall of 0.5 passes at once", a128 + 0.2f, a128 - 0.3f, 0.8f, kDt60, a128 - 0.3f},
        {"no smoothing at Edge_Smooth 0", a128, a128 + 0.05f, 0.0f, kDt60, a128 + 0.05f},
    };
    for (const Case& c : cases) {
        const Rgba out = StabiliseWarm(Grey(c.prevAlpha), Grey(c.alpha), c.edgeSmooth, c.frameDt);
        ExpectRgba(out, Grey(c.expected), 1.5f / 255.0f, c.what);
    }
}

TEST_F(StabilisationPass, LastColourStaysUnderAFadingAlpha) {
    // Edge_Smooth 1: 0.1 of a small change per frame, so the alpha falls from 26/255 only to 0.0928
    // while the current frame (alpha 0.01) carries no colour of its own.
    const float prevAlpha = 26.0f / 255.0f;
    const Rgba prev = {21.0f / 255.0f, 10.0f / 255.0f, 5.0f / 255.0f, prevAlpha};
    const Rgba out = StabiliseWarm(prev, {0.0f, 0.0f, 0.0f, 0.01f}, 1.0f, kDt60);
    const float alpha = prevAlpha + 0.1f * (0.01f - prevAlpha);
    EXPECT_NEAR(out[3], alpha, 1.5f / 255.0f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c] / out[3], prev[c] / prevAlpha, 0.06f) << "straight colour, channel " << "rgb"[c];
    }
    // A current frame with alpha above 0.02 brings its own colour.
    const Rgba own = StabiliseWarm(prev, {0.0f, 0.03f, 0.0f, 0.03f}, 1.0f, kDt60);
    EXPECT_NEAR(own[0], 0.0f, 1.0f / 255.0f);
    EXPECT_NEAR(own[1], own[3], 1.5f / 255.0f);
}

TEST_F(StabilisationPass, NewCopiesAreColdForTwoFrames) {
    ASSERT_TRUE(stab_.EnsureTargets(1, 1));
    Upload(stab_.input.member[0], FloatImage::Filled(1, 1, Grey(0.2f)));
    Upload(stab_.input.member[1], FloatImage::Filled(1, 1, Grey(0.2f)));
    const float a128 = 128.0f / 255.0f;
    const float alphas[] = {a128 + 0.05f, a128, a128 + 0.05f};
    const float expected[] = {a128 + 0.05f, a128, a128 + 0.28f * 0.05f};
    for (int frame = 0; frame < 3; ++frame) {
        const auto host = qzhost::HostTexture::FromFloats(FloatImage::Filled(1, 1, Grey(alphas[frame])));
        stab_.Run(host.Name(), 1.0f, 1.0f, 0.8f, kDt60, quad_);
        EXPECT_NEAR(Read(stab_.input.Newest()).At(0, 0)[3], expected[frame], 1.5f / 255.0f) << "frame " << frame;
    }
}

// Four 5 x 5 blocks side by side; in each, some of the 3 x 3 points around the block's centre change.
class RevealPass : public StabilisationPass {
protected:
    struct Block {
        int moving;
        bool alphaOnly;
    };
    static constexpr Block kBlocks[] = {{2, false}, {3, false}, {5, false}, {5, true}};

    // The reveal of one warm frame: r and g at each block's centre.
    std::vector<Rgba> Run(float sens, int stabCount) {
        EXPECT_TRUE(stab_.EnsureTargets(20, 5));
        EXPECT_TRUE(stab_.EnsureRevealTargets());
        stab_.warmUp.count = stabCount;
        stab_.revealWarmUp.count = 0;
        FloatImage previous = FloatImage::Filled(20, 5, {0, 0, 0, 1});
        FloatImage current = previous;
        const int order[9][2] = {{-1, -1}, {1, 1}, {0, 1}, {1, 0}, {-1, 0}, {0, 0}, {0, -1}, {1, -1}, {-1, 1}};
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < kBlocks[b].moving; ++i) {
                const int x = 5 * b + 2 + order[i][0], y = 2 + order[i][1];
                if (kBlocks[b].alphaOnly) {
                    // Alpha 102/255 -> 128/255: a change of 0.102, counted as 0.0816.
                    previous.Pixel(x, y)[3] = 102.0f / 255.0f;
                    current.Pixel(x, y)[3] = 128.0f / 255.0f;
                } else {
                    std::fill_n(current.Pixel(x, y), 3, 1.0f);
                }
            }
        }
        Upload(stab_.input.Next(), previous);
        Upload(stab_.input.Newest(), current);
        Upload(stab_.reveal.Newest(), FloatImage::Filled(20, 5, {0, 0, 0, 1}));
        stab_.RunReveal(sens, 0.92f, kDt60, quad_);
        const FloatImage out = Read(stab_.reveal.Newest());
        std::vector<Rgba> centres;
        for (int b = 0; b < 4; ++b) centres.push_back(out.At(5 * b + 2, 2));
        return centres;
    }
};

TEST_F(RevealPass, NeighbourhoodCountsAndAlphaOnlyChange) {
    // Two moving points never show, three give smoothstep(2.5, 5, 3) = 0.104, five or more show fully.
    // An alpha-only change of 0.102 counts at Motion_Sens 0.6 (threshold 0.074), not at 0.5 (0.085).
    struct Case {
        float sens;
        int stabCount;
        float expected[4];
    };
    const Case cases[] = {{0.6f, 0, {0.0f, 0.104f, 1.0f, 1.0f}},
                          {0.5f, 0, {0.0f, 0.104f, 1.0f, 0.0f}},
                          {0.6f, 1, {0.0f, 0.0f, 0.0f, 0.0f}}};  // the copies are not warm yet
    for (const Case& c : cases) {
        const std::vector<Rgba> centres = Run(c.sens, c.stabCount);
        for (int b = 0; b < 4; ++b) {
            ExpectRgba(centres[b], {c.expected[b], c.expected[b], 0.0f, 1.0f}, 3.0f / 255.0f,
                       "sens " + std::to_string(c.sens) + ", stabilisation count " + std::to_string(c.stabCount) +
                           ", block " + std::to_string(b));
        }
    }
}

TEST_F(RevealPass, TrailDecaysAtTheFrameRate) {
    ASSERT_TRUE(stab_.EnsureTargets(4, 4));
    ASSERT_TRUE(stab_.EnsureRevealTargets());
    stab_.warmUp.count = stab_.revealWarmUp.count = 0;
    Upload(stab_.input.Next(), FloatImage::Filled(4, 4, Grey(1.0f)));
    Upload(stab_.input.Newest(), FloatImage::Filled(4, 4, Grey(1.0f)));
    Upload(stab_.reveal.Newest(), FloatImage::Filled(4, 4, {1, 0, 0, 1}));
    stab_.RunReveal(0.6f, 0.92f, 1.0f / 30.0f, quad_);
    ExpectRgba(Read(stab_.reveal.Newest()).At(1, 1), {0.8464f, 0.0f, 0.0f, 1.0f}, 2.5f / 255.0f, "30 fps");
}

// ---- Body physics ----

class PhysicsPass : public TemporalPass {
protected:
    void SetUp() override {
        TemporalPass::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(physics_.CompilePrograms(true));
    }
    void TearDown() override {
        physics_.ReleasePrograms();
        physics_.ReleaseTargets();
        TemporalPass::TearDown();
    }

    // Warm targets of the mask's size holding the previous frame's physField and auxiliary member.
    void Prepare(const FloatImage& field, const FloatImage& aux, bool warm = true) {
        ASSERT_TRUE(physics_.CreateTargets(field.width, field.height, true));
        if (warm) physics_.warmUp.count = 0;
        Upload(physics_.field.Newest(), field);
        Upload(physics_.aux.Newest(), aux);
    }
    void Step(const qzhost::HostTexture& mask, float inertia, float frameDt = kDt60) {
        physics_.Run({mask.Name(), frameDt, inertia}, quad_);
    }

    qz::BodyPhysics physics_;
};

TEST_F(PhysicsPass, StillSubjectKeepsItsVelocityLongerInsideTheBody) {
    struct Case {
        float mask;
        float keep;
    };
    const Case cases[] = {{1.0f, std::exp(-1.5f / 60.0f)}, {0.0f, std::exp(-4.0f / 60.0f)}};
    for (const Case& c : cases) {
        const auto mask = qzhost::HostTexture::FromFloats(FloatImage::Filled(8, 8, {c.mask, c.mask, c.mask, 0.5f}));
        Prepare(FloatImage::Filled(8, 8, {0.5f, -0.25f, 0, 0}), FloatImage::Filled(8, 8, {0, 0, c.mask, 0.5f}));
        Step(mask, 1.0f);
        const Rgba field = Read(physics_.field.Newest()).At(4, 4);
        const Rgba aux = Read(physics_.aux.Newest()).At(4, 4);
        // The slowing body pushes the spring forward: sv = 3 x (v - v keep) per unit Inertia.
        const float sv = 3.0f * (1.0f - c.keep);
        ExpectRgba(field, {0.5f * c.keep, -0.25f * c.keep, 0.5f * sv * kDt60, -0.25f * sv * kDt60}, 3e-4f,
                   "physField, mask " + std::to_string(c.mask));
        ExpectRgba(aux, {0.5f * sv, -0.25f * sv, c.mask, 0.5f}, 5e-4f, "auxiliary, mask " + std::to_string(c.mask));
    }
}

TEST_F(PhysicsPass, WithoutStructureVelocityOnlySpreadsFromNeighbours) {
    // One moving texel inside a uniform body: it keeps 0.35 of its own velocity, and the texels two
    // and three away along the axes get 0.65 of the one eighth of it that their ring of neighbours sees
    // at half weight; all of it kept at exp(-1.5 dt).
    const auto mask = qzhost::HostTexture::FromFloats(FloatImage::Filled(16, 16, {1, 1, 1, 0.5f}));
    FloatImage field = FloatImage::Filled(16, 16, {0, 0, 0, 0});
    field.Pixel(8, 8)[0] = 1.0f;
    field.Pixel(8, 8)[1] = -0.5f;
    Prepare(field, FloatImage::Filled(16, 16, {0, 0, 1, 0.5f}));
    Step(mask, 1.0f);
    const FloatImage out = Read(physics_.field.Newest());
    const float keep = std::exp(-1.5f / 60.0f);
    struct Case {
        int x, y;
        float share;
    };
    const Case cases[] = {{8, 8, 0.35f}, {10, 8, 0.65f / 16.0f}, {8, 5, 0.65f / 16.0f}, {9, 8, 0.0f}, {13, 8, 0.0f}};
    for (const Case& c : cases) {
        const Rgba v = out.At(c.x, c.y);
        EXPECT_NEAR(v[0], c.share * keep, 3e-4f) << "texel " << c.x << "," << c.y;
        EXPECT_NEAR(v[1], -0.5f * c.share * keep, 3e-4f) << "texel " << c.x << "," << c.y;
    }
}

TEST_F(PhysicsPass, DisplacementRingsDownNear1Point6HzWithDamping035) {
    const auto mask = qzhost::HostTexture::FromFloats(FloatImage::Filled(8, 8, {1, 1, 1, 0.5f}));
    Prepare(FloatImage::Filled(8, 8, {0, 0, 0.05f, 0}), FloatImage::Filled(8, 8, {0, 0, 1, 0.5f}));
    std::vector<float> d = {0.05f};
    for (int frame = 0; frame < 180; ++frame) {
        Step(mask, 1.0f);
        d.push_back(Read(physics_.field.Newest()).At(4, 4)[2]);
    }
    // Undriven, the displacement obeys d[n+1] = a d[n] + b d[n-1]; fitted over the first 40 frames,
    // the recurrence's root gives the spring's natural frequency and damping ratio.
    double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0;
    for (size_t n = 1; n < 40; ++n) {
        s11 += double(d[n]) * d[n];
        s12 += double(d[n]) * d[n - 1];
        s22 += double(d[n - 1]) * d[n - 1];
        r1 += double(d[n + 1]) * d[n];
        r2 += double(d[n + 1]) * d[n - 1];
    }
    const double det = s11 * s22 - s12 * s12;
    const double a = (r1 * s22 - r2 * s12) / det;
    const double b = (r2 * s11 - r1 * s12) / det;
    const std::complex<double> root = (a + std::sqrt(std::complex<double>(a * a + 4.0 * b))) / 2.0;
    const std::complex<double> pole = std::log(root) * 60.0;
    const double natural = std::abs(pole) / (2.0 * std::acos(-1.0));
    const double damping = -pole.real() / std::abs(pole);
    EXPECT_NEAR(natural, 1.6, 0.08);
    EXPECT_NEAR(damping, 0.35, 0.02);
    EXPECT_LT(std::abs(d[120]), 2e-4f) << "settled after two seconds";
}

TEST_F(PhysicsPass, VelocityExcitationAndDisplacementAreClamped) {
    // A ramp of slope 5 in x, trusted everywhere (structure 271 > 200); the previous frame's signal was
    // higher by delta, so the ramp moved right by delta / 5. The flow is 11.77 x delta uv/s, of which
    // 0.6 goes into the body's velocity this frame.
    FloatImage ramp = FloatImage::Filled(64, 64, {0, 0, 0, 0});
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float s = 0.5f + 5.0f * ((x + 0.5f) / 64.0f - 0.5f);
            std::copy_n(Rgba{s, s, s, s}.begin(), 4, ramp.Pixel(x, y));
        }
    }
    const auto mask = qzhost::HostTexture::FromFloats(ramp, GL_RGBA16F);
    struct Case {
        float delta, inertia;
        float velocity, springVelocity;
    };
    const Case cases[] = {
        {0.05f, 1.0f, 0.353f, -0.3f},  // excitation 21 uv/s^2 clamped to 6: 3 x 6 / 60
        {0.6f, 1.0f, 2.4f, -0.3f},     // flow 7.06 clamped to 4
        {0.6f, 0.0f, 2.4f, 0.0f},      // no Inertia, no spring
    };
    for (const Case& c : cases) {
        FloatImage aux = FloatImage::Filled(64, 64, {0, 0, 0, 0});
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const float s = ramp.At(x, y)[1] + c.delta;
                std::copy_n(Rgba{0, 0, s, s}.begin(), 4, aux.Pixel(x, y));
            }
        }
        Prepare(FloatImage::Filled(64, 64, {0, 0, 0, 0}), aux);
        Step(mask, c.inertia);
        const std::string what = "delta " + std::to_string(c.delta) + ", Inertia " + std::to_string(c.inertia);
        const Rgba field = Read(physics_.field.Newest()).At(32, 32);
        EXPECT_NEAR(field[0], c.velocity, 0.01f * c.velocity) << what;
        EXPECT_NEAR(field[1], 0.0f, 1e-3f) << what;
        ExpectRgba({field[2], field[3], 0, 0}, {c.springVelocity * kDt60, 0, 0, 0}, 1e-4f, what + ", displacement");
        const Rgba spring = Read(physics_.aux.Newest()).At(32, 32);
        ExpectRgba({spring[0], spring[1], 0, 0}, {c.springVelocity, 0, 0, 0}, 3e-3f, what + ", spring velocity");
    }

    // A spring already at the edge, driven outwards, stays within 0.08 per component.
    const auto still = qzhost::HostTexture::FromFloats(FloatImage::Filled(8, 8, {1, 1, 1, 0.5f}));
    Prepare(FloatImage::Filled(8, 8, {0, 0, 0.079f, -0.079f}), FloatImage::Filled(8, 8, {30, -30, 1, 0.5f}));
    Step(still, 1.0f);
    const Rgba edge = Read(physics_.field.Newest()).At(4, 4);
    EXPECT_NEAR(edge[2], 0.08f, 1e-4f);
    EXPECT_NEAR(edge[3], -0.08f, 1e-4f);
}

TEST_F(PhysicsPass, ColdFramesStartFromRestAndRecordTheSignal) {
    const auto mask = qzhost::HostTexture::FromFloats(FloatImage::Filled(8, 8, {0.25f, 0.75f, 0.5f, 0.125f}));
    Prepare(FloatImage::Filled(8, 8, {1, -1, 0.05f, 0.05f}), FloatImage::Filled(8, 8, {2, 2, 0, 0}), false);
    for (int frame = 0; frame < 2; ++frame) {
        Step(mask, 1.0f);
        ExpectRgba(Read(physics_.field.Newest()).At(3, 3), {0, 0, 0, 0}, 0.0f,
                   "physField, frame " + std::to_string(frame));
        ExpectRgba(Read(physics_.aux.Newest()).At(3, 3), {0, 0, 0.75f, 0.125f}, 0.0f,
                   "auxiliary, frame " + std::to_string(frame));
    }
    EXPECT_EQ(physics_.warmUp.Warm(), 1.0f) << "the third frame is warm";
}

TEST_F(PhysicsPass, InertiaLowPassIsRoundOnScreen) {
    // Displacement x steps from 0 to 0.05 at the middle of a 480-wide grid; y is -0.02 everywhere.
    // Seen from x = 0.53, a landscape footprint stays right of the step; a portrait one (stretched
    // along x by 1.78) reaches over it with two of its ten weights (one of them half).
    ASSERT_TRUE(physics_.CreateTargets(480, 270, true));
    FloatImage field = FloatImage::Filled(480, 270, {0, 0, 0, -0.02f});
    for (int y = 0; y < 270; ++y) {
        for (int x = 240; x < 480; ++x) field.Pixel(x, y)[2] = 0.05f;
    }
    Upload(physics_.field.Newest(), field);
    struct Case {
        float aspYX;
        float expected;
    };
    for (const Case& c : {Case{1080.0f / 1920.0f, 0.05f}, Case{1920.0f / 1080.0f, 0.0414f}}) {
        physics_.RunLowPass(c.aspYX, quad_);
        ExpectRgba(Read(physics_.inertia).At(254, 135), {c.expected, -0.02f, 0.0f, 1.0f}, 1e-3f,
                   "aspYX " + std::to_string(c.aspYX));
    }
}

TEST_F(PhysicsPass, StepWritesTheDisplacementTexelForTexelIntoTheInertiaField) {
    // The main pass low-passes it itself at a small output, so any filtering, offset or other rounding
    // here would change its picture.
    FloatImage field = FloatImage::Filled(480, 270, {0, 0, 0, 0});
    FloatImage aux = FloatImage::Filled(480, 270, {0, 0, 0, 0});
    for (int y = 0; y < 270; ++y) {
        for (int x = 0; x < 480; ++x) {
            field.Pixel(x, y)[2] = static_cast<float>((x * 7 + y) % 161 - 80) * 0.001f;
            field.Pixel(x, y)[3] = static_cast<float>((y * 5 + x) % 151 - 75) * -0.001f;
            aux.Pixel(x, y)[0] = static_cast<float>((x + 3 * y) % 13 - 6) * 0.01f;
        }
    }
    Prepare(field, aux);
    const auto mask = qzhost::HostTexture::FromFloats(FloatImage::Filled(480, 270, {1, 1, 1, 0.5f}));
    Step(mask, 1.0f);
    const FloatImage stored = Read(physics_.field.Newest());
    const FloatImage copy = Read(physics_.inertia);
    int different = 0, moving = 0;
    for (int y = 0; y < 270; ++y) {
        for (int x = 0; x < 480; ++x) {
            different += copy.At(x, y)[0] != stored.At(x, y)[2] || copy.At(x, y)[1] != stored.At(x, y)[3];
            moving += stored.At(x, y)[2] != field.At(x, y)[2];
        }
    }
    EXPECT_EQ(different, 0);
    EXPECT_GT(moving, 100000) << "the step moved the spring";
}

}  // namespace

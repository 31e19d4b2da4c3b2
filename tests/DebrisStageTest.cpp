// The debris stage's passes one at a time on a real context: hand-made piece states and fields in,
// states, atlas tiles and output pixels read back and compared with the rules worked out by hand.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "debris/DebrisStage.h"
#include "effects/RAZO_Zentrelle.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "kDebrisRenderReferenceFS.h"
#include "kQuadVS.h"
#include "pipeline/PassKit.h"
#include "tests/support/HostFixture.h"
#include "tests/support/Pieces.h"
#include "tests/support/TargetPixels.h"

namespace {

using Rgba = std::array<float, 4>;

constexpr int kW = 64;
constexpr int kH = 36;
constexpr float kAspect = static_cast<float>(kW) / kH;
constexpr float kDt = 1.0f / 15.0f;

// Material rows.
constexpr int kFragment = 0;
constexpr int kSolid = 1;
constexpr int kWater = 3;
constexpr int kGasFire = 5;
constexpr int kLight = 6;
constexpr int kSparks = 7;
constexpr int kSandDust = 8;
constexpr int kDigital = 9;

using qztest::Piece;

// A living piece in mid-flight, halfway through its life.
Piece Flying(float x, float y, float vx, float vy, float grav, float size) {
    Piece p;
    p.s0 = {x, y, vx, vy};
    p.s1 = {0.5f, grav, 0.3f, 2.0f};
    p.s2 = {size, 10.0f, 0.0f, 1.0f};
    p.s3 = {0.0f, 0.4f, 0.5f, 1.5f};
    return p;
}

// The step of a piece that touches nothing, by the closed-form drag solution, in double precision.
Piece FreeFlight(Piece p, int row, float dt) {
    const qz::DebrisMaterial& m = qz::kDebrisMaterials[row];
    const double sizeMid = 0.5 * (m.mSizeMin + m.mSizeMax);
    const double tau = m.mTau * std::clamp(p.s2[0] / sizeMid, 0.35, 2.8);
    const double k = std::exp(-dt / tau);
    const double gv = -p.s1[1] * tau;
    const double vx = p.s0[2], vy = p.s0[3];
    p.s0[0] = static_cast<float>(p.s0[0] + vx * tau * (1.0 - k));
    p.s0[1] = static_cast<float>(p.s0[1] + gv * dt + (vy - gv) * tau * (1.0 - k));
    p.s0[2] = static_cast<float>(vx * k);
    p.s0[3] = static_cast<float>(gv + (vy - gv) * k);
    p.s1[0] = static_cast<float>(p.s1[0] - dt / (m.mLife * p.s2[3]));
    p.s1[2] = static_cast<float>(p.s1[2] + p.s1[3] * dt);
    p.s1[3] = static_cast<float>(p.s1[3] * std::exp(-dt / 1.5));
    p.s3[1] = static_cast<float>(p.s3[1] * k);
    p.s3[0] = static_cast<float>(p.s3[0] + p.s3[1] * dt);
    p.s3[2] = static_cast<float>(p.s3[2] + p.s3[3] * dt);
    p.s3[3] = static_cast<float>(p.s3[3] * std::exp(-dt / 2.0));
    return p;
}

void ExpectPiece(Piece actual, Piece expected, float tolerance, const std::string& what) {
    const Rgba* a[] = {&actual.s0, &actual.s1, &actual.s2, &actual.s3};
    const Rgba* e[] = {&expected.s0, &expected.s1, &expected.s2, &expected.s3};
    for (int s = 0; s < 4; ++s) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR((*a[s])[c], (*e[s])[c], tolerance) << what << ", s" << s << "." << "xyzw"[c];
        }
    }
}

qzhost::FloatImage Uniform(Rgba value) { return qzhost::FloatImage::Filled(kW, kH, value); }

// The mask field's large blur rising along x (axis 0) or y (axis 1), inside the mask everywhere.
qzhost::FloatImage BlurRamp(int axis, float small) {
    qzhost::FloatImage field = Uniform({1.0f, small, 0.0f, 0.0f});
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) field.Pixel(x, y)[2] = axis == 0 ? (x + 0.5f) / kW : (y + 0.5f) / kH;
    }
    return field;
}

class DebrisStageTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quad_.Initialise());
        ASSERT_TRUE(stage_.PrepareDebris(kW, kH));
        SetFields(Uniform({0, 0, 0, 0}), Uniform({0, 0, 0, 0}), Uniform({0, 0, 0, 0}));
        stage_.EffectTarget().Clear(0.5f, 0.5f, 0.5f, 1.0f);
    }
    void TearDown() override {
        stage_.Release();
        quad_.Release();
        fields_.clear();
        GlTest::TearDown();
    }

    void SetFields(const qzhost::FloatImage& mask, const qzhost::FloatImage& phys, const qzhost::FloatImage& motion) {
        fields_.clear();
        for (const auto* picture : {&mask, &phys, &motion}) fields_.push_back(qzhost::HostTexture::FromFloats(*picture));
    }

    // The current state: the given pieces, every other one all zeros (dead).
    void Load(const std::vector<std::pair<int, Piece>>& pieces) { qztest::WritePieces(stage_, pieces); }
    std::vector<Piece> Current() { return qztest::ReadPieces(stage_); }

    // The uniforms DrawDebris would send for this frame.
    qz::DebrisStep StepOf(int row, float amount, float collide = 1.0f, float ground = 1.0f, float dt = kDt,
                          bool useMotion = false) {
        const qz::DebrisFrame frame{row, amount, collide, ground, 1.0f, dt, useMotion, 0, 0, 0, 0, 0, kW, kH};
        return stage_.NextStep(frame);
    }
    // One simulation step; the new state becomes current.
    std::vector<Piece> Simulate(const qz::DebrisStep& step) {
        stage_.Simulate(step, {fields_[1].Name(), fields_[0].Name(), fields_[2].Name()}, quad_);
        stage_.Flip();
        return Current();
    }

    qz::DebrisStage stage_;
    ffglex::ScreenQuad quad_;
    std::vector<qzhost::HostTexture> fields_;  // mask, phys, motion
};

// ---- Simulation ----

TEST_F(DebrisStageTest, FlightFollowsTheExactDragSolutionAtAnyFrameRate) {
    // Fragment: drag time 0.3 s at the middle size 0.023, so one 1/15 s step keeps 80 % of the speed.
    const Piece start = Flying(0.5f, 0.6f, 0.8f, 0.5f, 0.12f, 0.023f);
    Load({{7, start}});
    const Piece once = Simulate(StepOf(kFragment, 0.0f))[7];
    ExpectPiece(once, FreeFlight(start, kFragment, kDt), 2e-6f, "one step of 1/15 s");

    Load({{7, start}});
    Simulate(StepOf(kFragment, 0.0f, 1.0f, 1.0f, kDt / 2));
    const Piece twice = Simulate(StepOf(kFragment, 0.0f, 1.0f, 1.0f, kDt / 2))[7];
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(twice.s0[c], once.s0[c], 2e-6f) << "two half steps, s0." << "xyzw"[c];
    EXPECT_NEAR(twice.s1[0], once.s1[0], 1e-6f) << "life";
}

TEST_F(DebrisStageTest, FloorWallsAndBodyContacts) {
    const float fy = 0.03f + 0.02f * 0.5f;  // floor height for a piece of size 0.02
    struct Case {
        const char* what;
        int row;
        float collide, ground;
        Piece start;
        bool bodyField;  // inside the body, its surface facing -x
        std::function<void(Piece, Piece)> expect;  // (after the step, free flight)
        float dt = kDt;
        float bodyVx = 0.0f;  // the physics field's body velocity (x 1.6 in picture widths per second)
    };
    const auto free = [](Piece got, Piece flight) { ExpectPiece(got, flight, 5e-6f, "free flight"); };
    // Light and Gas Fire also drift at random; the drift acts on the speed from the next frame on.
    const auto freePath = [](Piece got, Piece flight) {
        EXPECT_NEAR(got.x(), flight.x(), 5e-6f);
        EXPECT_NEAR(got.y(), flight.y(), 5e-6f);
    };
    const Case cases[] = {
        {"bounce off the floor", kSolid, 1, 1, Flying(0.5f, 0.035f, 0.3f, -2.0f, 4.9f, 0.02f), false,
         [&](Piece got, Piece flight) {
             EXPECT_NEAR(got.y(), fy, 1e-6f);
             EXPECT_NEAR(got.vy(), -flight.vy() * 0.45f, 1e-5f);
             EXPECT_NEAR(got.vx(), flight.vx() * (1.0f - 0.3f * 0.7f) * std::exp(-kDt * 6.0f * 0.3f), 1e-5f);
         }},
        {"a slow landing settles", kSolid, 1, 1, Flying(0.5f, 0.039f, 0.0f, 0.0f, 4.9f, 0.02f), false,
         [&](Piece got, Piece) {
             EXPECT_NEAR(got.y(), fy, 1e-6f);
             EXPECT_EQ(got.vy(), 0.0f);
         },
         1.0f / 60.0f},
        {"Ground 0: no floor", kSolid, 1, 0, Flying(0.5f, 0.035f, 0.3f, -2.0f, 4.9f, 0.02f), false, free},
        {"Ground 0: the walls stay", kSolid, 1, 0, Flying(-0.005f, 0.5f, -1.0f, 0.0f, 4.9f, 0.02f), false,
         [&](Piece got, Piece flight) {
             EXPECT_EQ(got.x(), 0.0f);
             EXPECT_NEAR(got.vx(), -flight.vx() * 0.45f, 1e-5f);
         }},
        {"right wall", kSolid, 1, 1, Flying(1.005f, 0.5f, 1.0f, 0.0f, 4.9f, 0.02f), false,
         [&](Piece got, Piece flight) {
             EXPECT_EQ(got.x(), 1.0f);
             EXPECT_NEAR(got.vx(), -flight.vx() * 0.45f, 1e-5f);
         }},
        {"Collide 0: through the floor", kSolid, 0, 1, Flying(0.5f, 0.035f, 0.3f, -2.0f, 4.9f, 0.02f), false, free},
        {"Collide 0: through the wall", kSolid, 0, 1, Flying(-0.005f, 0.5f, -1.0f, 0.0f, 4.9f, 0.02f), false, free},
        {"Light: through the wall", kLight, 1, 1, Flying(-0.005f, 0.5f, -1.0f, 0.0f, 0.1f, 0.011f), false, freePath},
        {"Light: through the floor", kLight, 1, 1, Flying(0.5f, 0.031f, 0.0f, -1.0f, 0.1f, 0.011f), false, freePath},
        {"Gas Fire rises and ignores the floor", kGasFire, 1, 1, Flying(0.5f, 0.01f, 0.0f, 0.0f, -0.9f, 0.03f), false,
         [&](Piece got, Piece flight) {
             freePath(got, flight);
             EXPECT_GT(got.y(), 0.01f);
             EXPECT_LT(got.y(), 0.03f + 0.03f * 0.5f) << "below its floor height, and left there";
         }},
        {"bounce off the body", kFragment, 1, 1, Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f), true,
         [&](Piece got, Piece flight) {
             // Restitution 0.25 turns the speed into the body around; the push out is 0.013 picture heights.
             EXPECT_NEAR(got.vx(), -0.25f * flight.vx(), 1e-5f);
             EXPECT_NEAR(got.x(), flight.x() - 0.013f / kAspect, 1e-5f);
         }},
        {"bounce off a body that moves away: relative to its velocity", kFragment, 1, 1,
         Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f), true,
         [&](Piece got, Piece flight) {
             const float body = 0.1f * 1.6f;
             EXPECT_NEAR(got.vx(), body - 0.25f * (flight.vx() - body), 1e-5f);
             EXPECT_NEAR(got.x(), flight.x() - 0.013f / kAspect, 1e-5f);
         },
         kDt, 0.1f},
        {"a body faster than the piece: pushed out, its speed kept", kFragment, 1, 1,
         Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f), true,
         [&](Piece got, Piece flight) {
             EXPECT_NEAR(got.vx(), flight.vx(), 1e-5f);
             EXPECT_NEAR(got.x(), flight.x() - 0.013f / kAspect, 1e-5f);
         },
         kDt, 0.4f},
        {"off the performer's plane", kFragment, 1, 1,
         [] {
             Piece p = Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f);
             p.z() = 0.3f;
             return p;
         }(),
         true, free},
        {"newborn leaves the body", kFragment, 1, 1,
         [] {
             Piece p = Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f);
             p.life() = 1.0f - 0.05f / 1.8f;
             return p;
         }(),
         true, free},
        {"Collide 0: through the body", kFragment, 0, 1, Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.023f), true, free},
        {"Light: through the body", kLight, 1, 1, Flying(0.5f, 0.5f, 0.5f, 0.0f, 0.1f, 0.011f), true, freePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qzhost::FloatImage empty = Uniform({0, 0, 0, 0});
        SetFields(c.bodyField ? BlurRamp(0, 0.8f) : empty, Uniform({c.bodyVx, 0, 0, 0}), empty);
        Load({{40, c.start}});
        const Piece got = Simulate(StepOf(c.row, 0.0f, c.collide, c.ground, c.dt))[40];
        c.expect(got, FreeFlight(c.start, c.row, c.dt));
    }
}

TEST_F(DebrisStageTest, PiecesDieAtTheEndOfLifeOrFarOutsideTheFrame) {
    const struct {
        const char* what;
        Piece start;
        bool alive;
    } cases[] = {
        {"last moment of life", [] {
             Piece p = Flying(0.5f, 0.5f, 0.0f, 0.0f, 4.9f, 0.02f);
             p.life() = 0.02f;
             return p;
         }(), false},
        {"thrown up past the top, may fall back", Flying(0.5f, 1.2f, 0.0f, 1.0f, 4.9f, 0.02f), true},
        {"above 1.35", Flying(0.5f, 1.3f, 0.0f, 2.0f, 4.9f, 0.02f), false},
    };
    for (const auto& c : cases) {
        Load({{3, c.start}});
        const Piece got = Simulate(StepOf(kSolid, 0.0f))[3];
        if (c.alive) {
            EXPECT_GT(got.life(), 0.0f) << c.what;
        } else {
            EXPECT_EQ(got.life(), 0.0f) << c.what;
        }
    }
}

TEST_F(DebrisStageTest, NewbornPiecesTakeTheirMaterialsRanges) {
    // Everywhere a fast edge: the large blur at 0.5, the body moving right at 0.4 x 1.6.
    SetFields(Uniform({1, 1, 0.5f, 0}), Uniform({0.4f, 0, 0, 0}), Uniform({0, 0, 0, 0}));
    const struct {
        int row;
        float gravMin, gravMax;
        int bornMin, bornMax;
    } cases[] = {
        {kFragment, 0.02f, 0.14f, 30, 80},  // nearly weightless: its own small gravity
        {kSolid, 4.9f * 0.8f, 4.9f * 1.2f, 30, 80},
        {kGasFire, -0.9f * 1.2f, -0.9f * 0.8f, 40, 90},  // rises
        {kLight, 0.02f, 0.14f, 80, 96},
        {kSandDust, 4.9f * 0.8f, 4.9f * 1.2f, 80, 96},
    };
    for (const auto& c : cases) {
        const qz::DebrisMaterial& m = qz::kDebrisMaterials[c.row];
        int total = 0;
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE("row " + std::to_string(c.row) + ", frame " + std::to_string(frame));
            Load({});
            int born = 0;
            for (Piece p : Simulate(StepOf(c.row, 1.0f))) {
                if (p.life() <= 0.0f) continue;
                ++born;
                EXPECT_EQ(p.life(), 1.0f);
                EXPECT_EQ(p.s2[2], 1.0f) << "spawned";
                EXPECT_EQ(p.z(), 0.0f);
                EXPECT_TRUE(p.x() >= 0 && p.x() < 1 && p.y() >= 0 && p.y() < 1) << p.x() << ", " << p.y();
                EXPECT_GT(p.vx(), 0.0f) << "takes over the body's motion";
                EXPECT_TRUE(p.grav() >= c.gravMin - 1e-5f && p.grav() <= c.gravMax + 1e-5f) << p.grav();
                EXPECT_TRUE(p.size() >= m.mSizeMin * 0.4f - 1e-7f && p.size() <= m.mSizeMax * 2.0f + 1e-7f) << p.size();
                EXPECT_TRUE(p.s2[3] >= 0.6f && p.s2[3] <= 1.4f) << "life-time scale " << p.s2[3];
            }
            EXPECT_GE(born, c.bornMin);
            EXPECT_LE(born, c.bornMax);
            total += born;
        }
        // Even at amount x 0.6 x mSpawn above 1, a birth is never certain.
        EXPECT_LT(total, 4 * qz::kDebrisPieces) << "row " << c.row;
    }
    // The next frame the newborn are ordinary living pieces.
    for (Piece p : Simulate(StepOf(kSandDust, 0.0f))) EXPECT_EQ(p.s2[2], 0.0f);
}

TEST_F(DebrisStageTest, NewbornPiecesArePushedOutAlongTheEdgesNormal) {
    // The large blur rises along one axis, so the outward normal points back down it; the body moves
    // along the other axis, so what a piece takes over from the body cannot explain the push.
    for (int axis : {0, 1}) {
        SCOPED_TRACE(axis == 0 ? "blur rising along x" : "blur rising along y");
        const float body = 0.4f;
        SetFields(BlurRamp(axis, 0.8f), Uniform({axis == 0 ? 0.0f : body, axis == 0 ? body : 0.0f, 0, 0}),
                  Uniform({0, 0, 0, 0}));
        Load({});
        int born = 0;
        for (Piece p : Simulate(StepOf(kSolid, 1.0f))) {
            if (p.life() <= 0.0f) continue;
            ++born;
            EXPECT_LT(axis == 0 ? p.vx() : p.vy(), 0.0f) << "pushed out, down the blur";
        }
        EXPECT_GT(born, 10);
    }
}

TEST_F(DebrisStageTest, NoBirthWithoutAFastEdgeWhereTheEffectShows) {
    const qzhost::FloatImage edge = Uniform({1, 1, 0.5f, 0});
    const qzhost::FloatImage moving = Uniform({0.4f, 0, 0, 0});
    const qzhost::FloatImage still = Uniform({0, 0, 0, 0});
    const struct {
        const char* what;
        qzhost::FloatImage mask, phys, motion;
        float effectAlpha;
        bool useMotion;
    } cases[] = {
        {"still body", edge, still, still, 1.0f, false},
        {"inside the body, far from an edge", Uniform({1, 1, 1, 0}), moving, still, 1.0f, false},
        {"effect alpha below 0.6", edge, moving, still, 0.55f, false},
        {"motion field without motion", edge, moving, still, 1.0f, true},
    };
    for (const auto& c : cases) {
        SetFields(c.mask, c.phys, c.motion);
        stage_.EffectTarget().Clear(0.5f * c.effectAlpha, 0.5f * c.effectAlpha, 0.5f * c.effectAlpha, c.effectAlpha);
        Load({});
        int born = 0;
        for (int frame = 0; frame < 4; ++frame) {
            for (Piece p : Simulate(StepOf(kSandDust, 1.0f, 1, 1, kDt, c.useMotion))) born += p.life() > 0.0f;
        }
        EXPECT_EQ(born, 0) << c.what;
    }
}

TEST_F(DebrisStageTest, BirthsVaryAsMuchLateInTheSeedCycleAsEarly) {
    // A fast edge everywhere, so every birth draw lands where its random spot falls.
    SetFields(Uniform({1, 1, 0.5f, 0}), Uniform({0.4f, 0, 0, 0}), Uniform({0, 0, 0, 0}));
    for (const uint32_t first : {1u, 5000u, 9000u}) {
        SCOPED_TRACE("frames from " + std::to_string(first));
        stage_.SetFrameCountForTest(first - 1);
        std::vector<int> births(qz::kDebrisPieces, 0);
        std::vector<std::pair<float, float>> spots;
        for (int frame = 0; frame < 300; ++frame) {
            Load({});  // every piece dead, so every piece draws a birth each frame
            const std::vector<Piece> pieces = Simulate(StepOf(kFragment, 0.35f));
            for (int i = 0; i < qz::kDebrisPieces; ++i) {
                if (pieces[i].life() <= 0.0f) continue;
                ++births[i];
                spots.emplace_back(pieces[i].s0[0], pieces[i].s0[1]);
            }
        }
        const int never = static_cast<int>(std::count(births.begin(), births.end(), 0));
        EXPECT_EQ(never, 0) << "pieces never born";
        std::sort(spots.begin(), spots.end());
        const size_t distinct = std::unique(spots.begin(), spots.end()) - spots.begin();
        ASSERT_GT(spots.size(), 1000u);
        EXPECT_GT(distinct, spots.size() * 9 / 10) << "distinct birth spots of " << spots.size();
    }
}

TEST_F(DebrisStageTest, SlowLowerSurfacesOfLiquidsDrip) {
    // A still body whose large blur rises upwards: every spot is a lower surface.
    SetFields(BlurRamp(1, 1.0f), Uniform({0, 0, 0, 0}), Uniform({0, 0, 0, 0}));
    for (const int row : {kWater, kSparks}) {
        Load({});
        int drips = 0;
        for (int frame = 0; frame < 12; ++frame) {
            for (Piece p : Simulate(StepOf(row, 1.0f))) {
                if (p.s2[2] < 0.5f) continue;
                ++drips;
                EXPECT_EQ(p.vx(), 0.0f);
                EXPECT_EQ(p.vy(), -0.05f);
                EXPECT_EQ(p.s3[1], 0.0f) << "no depth speed";
            }
        }
        if (row == kWater) {
            EXPECT_GT(drips, 0) << "water drips";
        } else {
            EXPECT_EQ(drips, 0) << "sparks do not";
        }
    }
}

// ---- Atlas ----

TEST_F(DebrisStageTest, NewbornTileHoldsThePictureAroundItsBirthPointForLife) {
    // An effect picture whose colour tells where it was taken: red across, green up.
    qzhost::Image picture = qzhost::Image::Filled(kW, kH, {0, 0, 100, 255});
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            picture.Pixel(x, y)[0] = static_cast<uint8_t>(x * 4);
            picture.Pixel(x, y)[1] = static_cast<uint8_t>(y * 7);
        }
    }
    {
        ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, stage_.EffectTarget().texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    }
    const auto atlasNow = [&] {
        qzhost::HostFramebuffer copy(qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight);
        glCopyImageSubData(stage_.CurrentAtlas().texture, GL_TEXTURE_2D, 0, 0, 0, 0, copy.ColourTexture(),
                           GL_TEXTURE_2D, 0, 0, 0, 0, qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight, 1);
        return copy.Read();
    };
    const auto frame = [&](float amount) {
        const qz::DebrisStep step = StepOf(kFragment, amount);
        stage_.Simulate(step, {fields_[1].Name(), fields_[0].Name(), fields_[2].Name()}, quad_);
        stage_.CaptureAtlas(step, quad_);
        stage_.Flip();
    };

    SetFields(Uniform({1, 1, 0.5f, 0}), Uniform({0.1f, 0, 0, 0}), Uniform({0, 0, 0, 0}));
    frame(1.0f);
    std::vector<Piece> born = Current();
    const qzhost::Image atlas = atlasNow();
    int newborn = 0;
    for (int i = 0; i < qz::kDebrisPieces; ++i) {
        Piece& p = born[i];
        const int tx = (i % 12) * 32, ty = (i / 12) * 32;
        if (p.s2[2] < 0.5f) {
            EXPECT_EQ(atlas.At(tx + 16, ty + 16), (std::array<uint8_t, 4>{0, 0, 0, 0})) << "unborn piece " << i;
            continue;
        }
        ++newborn;
        // Texel centres of the tile run from -31/32 to 31/32 of the piece's size around its birth point.
        for (const auto& [u, v] : {std::pair<int, int>{16, 16}, {0, 0}, {31, 31}, {0, 31}}) {
            const float lx = (u + 0.5f) / 16.0f - 1.0f, ly = (v + 0.5f) / 16.0f - 1.0f;
            const float px = std::clamp((p.x() + lx * p.size() / kAspect) * kW - 0.5f, 0.0f, kW - 1.0f);
            const float py = std::clamp((p.y() + ly * p.size()) * kH - 0.5f, 0.0f, kH - 1.0f);
            const auto got = atlas.At(tx + u, ty + v);
            EXPECT_NEAR(got[0], px * 4.0f, 2.0f) << "piece " << i << ", texel " << u << "," << v;
            EXPECT_NEAR(got[1], py * 7.0f, 2.0f) << "piece " << i << ", texel " << u << "," << v;
            EXPECT_EQ(got[2], 100);
            EXPECT_EQ(got[3], 255);
        }
    }
    ASSERT_GT(newborn, 10);

    // The picture changes and no piece is born any more: every living piece keeps its tile.
    stage_.EffectTarget().Clear(1.0f, 1.0f, 1.0f, 1.0f);
    for (int n = 0; n < 6; ++n) frame(0.0f);
    const qzhost::Image later = atlasNow();
    const std::vector<Piece> now = Current();
    for (int i = 0; i < qz::kDebrisPieces; ++i) {
        if (born[i].s2[2] < 0.5f) continue;
        EXPECT_GT(now[i].s1[0], 0.0f) << "piece " << i << " still alive";
        const int tx = (i % 12) * 32, ty = (i / 12) * 32;
        for (int v = 0; v < 32; ++v) {
            for (int u = 0; u < 32; ++u) {
                ASSERT_EQ(later.At(tx + u, ty + v), atlas.At(tx + u, ty + v)) << "piece " << i << ", texel " << u << "," << v;
            }
        }
    }
}

TEST_F(DebrisStageTest, DrawDebrisCapturesNewbornTilesBeforeItFlips) {
    // The whole frame, not its parts: the newborn pieces' tiles are in the atlas the frame ends on.
    stage_.EffectTarget().Clear(0.8f, 0.2f, 0.4f, 1.0f);
    SetFields(Uniform({1, 1, 0.5f, 0}), Uniform({0.1f, 0, 0, 0}), Uniform({0, 0, 0, 0}));
    Load({});
    const qz::DebrisFrame frame{kFragment,         1.0f, 1.0f, 1.0f, 1.0f, kDt, false, fields_[1].Name(),
                                fields_[0].Name(), fields_[2].Name(), 0, 0, kW, kH};
    const qzhost::HostFramebuffer out(kW, kH);
    {
        qzhost::ScopedHostTarget bound(out);
        stage_.DrawDebris(frame, quad_);
    }
    qzhost::HostFramebuffer copy(qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight);
    glCopyImageSubData(stage_.CurrentAtlas().texture, GL_TEXTURE_2D, 0, 0, 0, 0, copy.ColourTexture(),
                       GL_TEXTURE_2D, 0, 0, 0, 0, qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight, 1);
    const qzhost::Image atlas = copy.Read();
    const std::vector<Piece> now = Current();
    int newborn = 0;
    for (int i = 0; i < qz::kDebrisPieces; ++i) {
        if (now[i].s2[2] < 0.5f) continue;
        ++newborn;
        const int tx = (i % 12) * 32, ty = (i / 12) * 32;
        EXPECT_EQ(atlas.At(tx + 16, ty + 16), (std::array<uint8_t, 4>{204, 51, 102, 255})) << "piece " << i;
    }
    EXPECT_GT(newborn, 10);
}

// ---- Render ----// ---- Render ----

class DebrisRender : public DebrisStageTest {
protected:
    void SetUp() override {
        DebrisStageTest::SetUp();
        if (HasFatalFailure()) return;
        SetAtlas({0.9f, 0.5f, 0.2f, 1.0f});
    }
    // Every tile one colour, so pieces that take their colour from the atlas show it.
    void SetAtlas(Rgba colour) {
        for (int m : {0, 1}) stage_.AtlasMember(m).Clear(colour[0], colour[1], colour[2], colour[3]);
    }
    // The effect picture and the pieces in, the render pass's output of width x height out.
    qzhost::Image Render(const std::vector<std::pair<int, Piece>>& pieces, int row, Rgba effect, int width = kW,
                         int height = kH) {
        stage_.EffectTarget().Clear(effect[0], effect[1], effect[2], effect[3]);
        Load(pieces);
        qz::DebrisStep step = StepOf(row, 0.0f);
        step.ptime = 0.5f;  // a time at which the Digital piece used below is not blinking
        const qzhost::HostFramebuffer out(width, height);
        {
            qzhost::ScopedHostTarget bound(out);
            stage_.Render(step, 0, 0, width, height, quad_);
        }
        return out.Read();
    }
    static int ChangedPixels(const qzhost::Image& a, const qzhost::Image& b) {
        int changed = 0;
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) changed += a.At(x, y) != b.At(x, y);
        }
        return changed;
    }
};

// A piece standing still at the middle of the frame, alive at 0.8.
Piece Still(float z, float size = 0.06f) {
    Piece p;
    p.s0 = {0.5f, 0.5f, 0.0f, 0.0f};
    p.s1 = {0.8f, 4.9f, 0.0f, 0.0f};
    p.s2 = {size, 10.0f, 0.0f, 1.0f};
    p.s3 = {z, 0.0f, 0.0f, 0.0f};
    return p;
}

TEST_F(DebrisRender, WithoutALivingPieceTheOutputIsTheEffectPicture) {
    Piece dead = Still(-0.3f);
    dead.life() = 0.0f;
    const qzhost::Image out = Render({{0, dead}, {50, dead}}, kSolid, {0.2f, 0.6f, 0.4f, 0.8f});
    EXPECT_EQ(ChangedPixels(out, qzhost::Image::Filled(kW, kH, {51, 153, 102, 204})), 0);
}

TEST_F(DebrisRender, PiecesInFrontCoverThePerformerAndPiecesBehindHideUnderIt) {
    const struct {
        const char* what;
        float z;
        Rgba effect;
        bool shows;
    } cases[] = {
        {"in front of an opaque picture", -0.2f, {0.2f, 0.2f, 0.2f, 1.0f}, true},
        {"behind an opaque picture", 0.0f, {0.2f, 0.2f, 0.2f, 1.0f}, false},
        {"behind a transparent picture", 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}, true},
        {"just short of the front layer", -0.05f, {0.2f, 0.2f, 0.2f, 1.0f}, false},
    };
    for (int row : {kFragment, kSolid, kWater, kSandDust}) {
        for (const auto& c : cases) {
            const qzhost::Image picture = Render({}, row, c.effect);
            const qzhost::Image out = Render({{20, Still(c.z)}}, row, c.effect);
            const int changed = ChangedPixels(out, picture);
            if (c.shows) {
                EXPECT_GT(changed, 4) << c.what << ", row " << row;
                EXPECT_NE(out.At(kW / 2, kH / 2), out.At(2, kH / 2)) << c.what << ", row " << row;
            } else {
                EXPECT_EQ(changed, 0) << c.what << ", row " << row;
            }
        }
    }
}

TEST_F(DebrisRender, EachPieceShowsItsOwnAtlasTile) {
    // Tile i of the 12 x 8 atlas has its own colour: red rises with the column, green with the row.
    std::vector<uint8_t> texels(qz::kDebrisAtlasWidth * qz::kDebrisAtlasHeight * 4);
    for (int y = 0; y < qz::kDebrisAtlasHeight; ++y) {
        for (int x = 0; x < qz::kDebrisAtlasWidth; ++x) {
            uint8_t* t = &texels[(static_cast<size_t>(y) * qz::kDebrisAtlasWidth + x) * 4];
            t[0] = static_cast<uint8_t>(20 * (x / 32) + 10);
            t[1] = static_cast<uint8_t>(30 * (y / 32) + 10);
            t[2] = 128;
            t[3] = 255;
        }
    }
    {
        ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, stage_.CurrentAtlas().texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight, GL_RGBA,
                        GL_UNSIGNED_BYTE, texels.data());
    }
    // Pieces 13 (column 1, row 1) and 82 (column 10, row 6), side by side in front of the picture.
    Piece left = Still(-0.2f, 0.2f), right = Still(-0.2f, 0.2f);
    left.x() = 0.25f;
    right.x() = 0.75f;
    const Rgba black = {0, 0, 0, 1};
    const qzhost::Image out = Render({{13, left}, {82, right}}, kSolid, black);
    const auto a = out.At(kW / 4, kH / 2), b = out.At(3 * kW / 4, kH / 2);
    EXPECT_LT(a[0], b[0]) << "piece 82's tile is redder";
    EXPECT_LT(a[1], b[1]) << "and greener";
    // Swapped indices swap the colours.
    const qzhost::Image swapped = Render({{82, left}, {13, right}}, kSolid, black);
    EXPECT_EQ(swapped.At(kW / 4, kH / 2), b);
    EXPECT_EQ(swapped.At(3 * kW / 4, kH / 2), a);
}

TEST_F(DebrisRender, LightGlowsWithoutCovering) {
    // Light points are dim grey here: covering white would darken it, glowing leaves it white.
    SetAtlas({0.2f, 0.2f, 0.2f, 1.0f});
    for (Rgba effect : {Rgba{0, 0, 0, 1}, Rgba{1, 1, 1, 1}}) {
        const qzhost::Image picture = Render({}, kLight, effect);
        const qzhost::Image out = Render({{5, Still(-0.2f, 0.03f)}, {70, Still(0.0f, 0.03f)}}, kLight, effect);
        int brighter = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const auto before = picture.At(x, y), after = out.At(x, y);
                for (int c = 0; c < 4; ++c) EXPECT_GE(after[c], before[c]) << "at " << x << "," << y;
                brighter += after[0] > before[0];
            }
        }
        if (effect[0] == 0.0f) {
            EXPECT_GT(brighter, 4) << "over black";
        }
    }
}

TEST_F(DebrisRender, LowPiecesCastShadowsOnTheFloor) {
    // A transparent picture drawn 640 x 360, so the shadow shows as black with alpha in the bottom
    // 8 % (rows 0 to 28), well below the pieces themselves. The shadow line lies at y = 0.03 (row 10).
    const auto low = [](float y, float life) {
        Piece p = Still(0.0f, 0.03f);
        p.x() = 0.25f;
        p.y() = y;
        p.life() = life;
        return p;
    };
    const auto shadow = [&](Piece p) { return Render({{9, p}}, kSolid, {0, 0, 0, 0}, 640, 360); };
    const qzhost::Image near = shadow(low(0.1f, 0.8f));
    const qzhost::Image higher = shadow(low(0.18f, 0.8f));
    EXPECT_GT(near.At(160, 10)[3], 30);
    EXPECT_EQ(near.At(160, 10)[0], 0) << "black";
    EXPECT_GT(near.At(160, 10)[3], higher.At(160, 10)[3] + 10) << "fainter from higher up";
    EXPECT_GT(higher.At(160, 10)[3], 0);
    EXPECT_LT(near.At(200, 10)[3], near.At(160, 10)[3]) << "soft to the side";
    EXPECT_EQ(near.At(600, 40)[3], 0) << "nothing above the floor band";
    for (const Piece p : {low(0.3f, 0.8f), low(0.1f, 0.0f)}) {
        EXPECT_EQ(shadow(p).At(160, 10)[3], 0) << "at y " << p.s0[1] << ", life " << p.s1[0];
    }
}

// How far the stage's render lies from the full-frame reference, in 8-bit levels per channel, over the
// pixels either one draws differently from the bare effect picture.
struct Difference {
    double mean = 0.0;
    int largest = 0;
    int pixels = 0;
};

Difference Compare(const qzhost::Image& out, const qzhost::Image& reference, const qzhost::Image& bare) {
    Difference d;
    long sum = 0, values = 0;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            if (out.At(x, y) == bare.At(x, y) && reference.At(x, y) == bare.At(x, y)) continue;
            ++d.pixels;
            for (int c = 0; c < 4; ++c) {
                const int diff = std::abs(out.At(x, y)[c] - reference.At(x, y)[c]);
                sum += diff;
                d.largest = std::max(d.largest, diff);
                ++values;
            }
        }
    }
    if (values > 0) d.mean = static_cast<double>(sum) / values;
    return d;
}

// The render against the first, full-frame form of it (kDebrisRenderReferenceFS) on hand-made pieces
// of every material over a picture with an opaque performer and a see-through rest: overlapping pieces
// in front and behind, fast, tumbling, fading and far ones, near ones, pieces over every edge of the
// frame, and low ones whose floor shadows overlap and run off its sides, in a tall portrait frame. A
// quad that cuts a piece or its shadow short shows as a step of several levels at its edge. The
// two may differ by a level of rounding.
TEST_F(DebrisRender, DrawsWhatTheFullFrameRenderDrew) {
    // A portrait effect picture: opaque in the middle band, see-through at the sides, colours varying.
    const int pw = 72, ph = 128;
    ASSERT_TRUE(stage_.PrepareDebris(pw, ph));
    std::vector<uint8_t> picture(pw * ph * 4);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            uint8_t* t = &picture[(static_cast<size_t>(y) * pw + x) * 4];
            const float a = x >= 26 && x < 46 ? 1.0f : 0.3f * (y % 3 == 0);
            t[0] = static_cast<uint8_t>(a * (40 + 3 * x));
            t[1] = static_cast<uint8_t>(a * (200 - y));
            t[2] = static_cast<uint8_t>(a * (50 + x + y));
            t[3] = static_cast<uint8_t>(a * 255);
        }
    }
    // Every atlas texel its own colour, premultiplied, some see-through.
    std::vector<uint8_t> texels(qz::kDebrisAtlasWidth * qz::kDebrisAtlasHeight * 4);
    for (int y = 0; y < qz::kDebrisAtlasHeight; ++y) {
        for (int x = 0; x < qz::kDebrisAtlasWidth; ++x) {
            uint8_t* t = &texels[(static_cast<size_t>(y) * qz::kDebrisAtlasWidth + x) * 4];
            const int a = (x / 7 + y / 5) % 4 == 0 ? 120 : 255;
            t[0] = static_cast<uint8_t>((x * 5 % 256) * a / 255);
            t[1] = static_cast<uint8_t>((y * 3 % 256) * a / 255);
            t[2] = static_cast<uint8_t>(((x + y) * 2 % 256) * a / 255);
            t[3] = static_cast<uint8_t>(a);
        }
    }
    const auto upload = [](GLuint texture, int w, int h, const std::vector<uint8_t>& data) {
        ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    };
    upload(stage_.EffectTarget().texture, pw, ph, picture);
    upload(stage_.CurrentAtlas().texture, qz::kDebrisAtlasWidth, qz::kDebrisAtlasHeight, texels);

    const auto piece = [](int i, float x, float y, float z, float size, float life) {
        Piece p;
        p.s0 = {x, y, 0.3f, 0.15f};
        p.s1 = {life, 4.9f, 0.4f + 0.1f * i, 1.0f};
        p.s2 = {size, 10.0f + 0.37f * i, 0.0f, 1.0f};
        p.s3 = {z, 0.0f, 0.3f * i, 0.0f};
        return std::pair<int, Piece>{i, p};
    };
    // Nearer pieces are drawn larger and further from the middle, so the near ones here reach over
    // the edges.
    std::vector<std::pair<int, Piece>> pieces = {
        piece(3, 0.30f, 0.50f, 0.0f, 0.07f, 0.8f),    // behind
        piece(4, 0.33f, 0.52f, -0.3f, 0.07f, 0.8f),   // in front, over it
        piece(10, 0.36f, 0.49f, -0.2f, 0.06f, 0.7f),  // in front, over that
        piece(11, 0.28f, 0.47f, 0.1f, 0.06f, 0.9f),   // behind, over piece 3
        piece(20, 0.15f, 0.07f, 0.0f, 0.05f, 0.3f),   // low, fading: a floor shadow
        piece(21, 0.12f, 0.05f, 0.3f, 0.04f, 0.8f),   // low and far: an overlapping shadow
        piece(40, 0.72f, 0.62f, 0.2f, 0.03f, 0.6f),   // fast, below
        piece(55, 0.20f, 0.30f, -0.1f, 0.05f, 0.1f),  // near its end
        piece(70, 0.50f, 0.72f, 0.0f, 0.06f, 0.5f),   // tumbled past edge-on
        piece(90, 0.45f, 0.50f, -0.4f, 0.09f, 0.6f),  // near and large, over the middle
        piece(95, 0.10f, 0.15f, 0.0f, 0.02f, 0.9f),   // small and low at the side
        piece(30, 0.10f, 0.40f, -0.6f, 0.06f, 0.7f),  // near, over the left edge
        piece(45, 0.80f, 0.30f, -0.9f, 0.05f, 0.6f),  // nearer, over the right edge
        piece(60, 0.62f, 0.86f, -0.5f, 0.06f, 0.8f),  // near, over the top edge
        piece(77, 0.30f, 0.20f, -0.7f, 0.05f, 0.9f),  // near and low, over the bottom edge, a shadow
        piece(85, 0.25f, 0.28f, -1.1f, 0.04f, 0.7f),  // nearest, over the bottom-left corner
        piece(93, 0.98f, 0.01f, 0.0f, 0.05f, 0.9f),   // on the floor at the right edge, a shadow
    };
    pieces[6].second.s0 = {0.72f, 0.62f, 1.5f, -0.8f};
    pieces[8].second.s3[2] = 2.5f;

    ffglex::FFGLShader reference;
    ASSERT_TRUE(reference.Compile(kQuadVS, kDebrisRenderReferenceFS));
    // Tall enough that a floor shadow, five times narrower upwards than across, spans several rows.
    const int width = 405, height = 720;
    // Both into the same host framebuffer at a viewport away from its origin.
    const qzhost::HostFramebuffer out(width + 40, height + 30);
    const auto draw = [&](int row, const std::vector<std::pair<int, Piece>>& drawn, bool byReference) {
        Load(drawn);
        qz::DebrisStep step = StepOf(row, 0.0f);
        step.ptime = 0.5f;
        {
            qzhost::ScopedHostTarget bound(out);
            if (byReference) {
                ffglex::ScopedViewport viewport(37, 21, width, height);
                qz::DrawPass(reference,
                             {{"fxTex", stage_.EffectTarget().texture},
                              {"atlasTex", stage_.CurrentAtlas().texture},
                              {"s0Tex", stage_.CurrentState(0).texture},
                              {"s1Tex", stage_.CurrentState(1).texture},
                              {"s2Tex", stage_.CurrentState(2).texture},
                              {"s3Tex", stage_.CurrentState(3).texture}},
                             quad_, [&](ffglex::FFGLShader& p) {
                                 qz::SetDebrisMaterial(p, step.material);
                                 p.Set("aspect", step.aspect);
                                 p.Set("ptime", step.ptime);
                                 p.Set("lastDt", step.dt);
                             });
            } else {
                stage_.Render(step, 37, 21, width, height, quad_);
            }
        }
        return out.Read();
    };
    // The layers are shared and cleared only where the pieces could reach: after a render they are clear
    // again, or the next one would show this one's pieces.
    const auto layersLeftDrawn = [&] {
        int drawn = 0;
        for (int k = 0; k < qz::kDebrisLayers; ++k) {
            const qzhost::FloatImage layer = qztest::Read(stage_.Layer(k));
            drawn += static_cast<int>(std::count_if(layer.rgba.begin(), layer.rgba.end(), [](float v) { return v != 0.0f; }));
        }
        return drawn;
    };
    // Without a living piece every material draws the effect picture alone.
    const qzhost::Image bare = draw(kSolid, {}, false);
    for (int row = 0; row < qz::kDebrisMaterialCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const qzhost::Image drawn = draw(row, pieces, false);
        EXPECT_EQ(layersLeftDrawn(), 0);
        const Difference d = Compare(drawn, draw(row, pieces, true), bare);
        EXPECT_GT(d.pixels, width * height / 20);
        EXPECT_LE(d.largest, 1);
        EXPECT_LE(d.mean, 0.1);
        // Piece 20's shadow shows on the floor below it.
        const int sx = 37 + static_cast<int>(0.15f * width), sy = 21 + static_cast<int>(0.03f * height);
        EXPECT_GT(drawn.At(sx, sy)[3], bare.At(sx, sy)[3] + 20) << "shadow";
    }
    reference.FreeGLResources();
}

TEST_F(DebrisRender, DigitalPixelsSnapToTheirGridAndNeverTurn) {
    // At z -0.2 a piece of size 0.1 is 0.1111 picture heights: the grid it snaps to. Its projected
    // centre moves by under half a cell around the middle of one.
    const float persp = 2.0f / 1.8f, q = 0.1f * persp, cx = kAspect * 0.5f;
    const float cell = (std::floor(cx / q) + 0.5f) * q;
    const auto at = [&](float dx, float angle) {
        Piece p = Still(-0.2f, 0.1f);
        p.x() = ((cell + dx - cx) / persp + cx) / kAspect;
        p.s1[2] = angle;
        return p;
    };
    const Rgba black = {0, 0, 0, 1};
    const qzhost::Image picture = Render({}, kDigital, black);
    const qzhost::Image a = Render({{2, at(-0.02f, 0.0f)}}, kDigital, black);
    ASSERT_GT(ChangedPixels(a, picture), 4);
    EXPECT_EQ(a.rgba, Render({{2, at(0.02f, 0.0f)}}, kDigital, black).rgba);
    EXPECT_EQ(a.rgba, Render({{2, at(0.0f, 0.7f)}}, kDigital, black).rgba) << "turned";
    // Without the snap the same move shows.
    EXPECT_NE(Render({{2, at(-0.02f, 0.0f)}}, kSolid, black).rgba, Render({{2, at(0.02f, 0.0f)}}, kSolid, black).rgba);
}

TEST_F(DebrisRender, DigitalPiecesBlinkLateOnTheDebrisClockAsEarly) {
    const Rgba black = {0, 0, 0, 1};
    const qzhost::Image picture = Render({}, kDigital, black);
    for (const float start : {10.0f, 4000.0f}) {
        int hidden = 0, shown = 0;
        for (const int piece : {0, 7, 23, 41, 58, 77, 90, 95}) {
            int pieceHidden = 0;
            const int slots = 30;
            for (int slot = 0; slot < slots; ++slot) {
                stage_.EffectTarget().Clear(black[0], black[1], black[2], black[3]);
                Load({{piece, Still(-0.2f, 0.1f)}});
                qz::DebrisStep step = StepOf(kDigital, 0.0f);
                step.ptime = start + (slot + 0.5f) / 15.0f;
                const qzhost::HostFramebuffer out(kW, kH);
                {
                    qzhost::ScopedHostTarget bound(out);
                    stage_.Render(step, 0, 0, kW, kH, quad_);
                }
                pieceHidden += ChangedPixels(out.Read(), picture) == 0;
            }
            EXPECT_GT(pieceHidden, 0) << "piece " << piece << " never blinks from " << start << " s";
            EXPECT_LT(pieceHidden, slots) << "piece " << piece << " never shows from " << start << " s";
            hidden += pieceHidden;
            shown += slots - pieceHidden;
        }
        // About 18 % of the slots.
        EXPECT_GT(hidden * 100, (hidden + shown) * 8) << "from " << start << " s";
        EXPECT_LT(hidden * 100, (hidden + shown) * 30) << "from " << start << " s";
    }
}

// ---- Deep stacks ----

// The full-frame reference render of the stage's current pieces into the bound framebuffer.
void DrawReferenceRender(ffglex::FFGLShader& reference, const qz::DebrisStage& stage, const qz::DebrisStep& step,
                         int width, int height, const ffglex::ScreenQuad& quad) {
    ffglex::ScopedViewport viewport(0, 0, width, height);
    qz::DrawPass(reference,
                 {{"fxTex", stage.EffectTarget().texture},
                  {"atlasTex", stage.CurrentAtlas().texture},
                  {"s0Tex", stage.CurrentState(0).texture},
                  {"s1Tex", stage.CurrentState(1).texture},
                  {"s2Tex", stage.CurrentState(2).texture},
                  {"s3Tex", stage.CurrentState(3).texture}},
                 quad, [&](ffglex::FFGLShader& p) {
                     qz::SetDebrisMaterial(p, step.material);
                     p.Set("aspect", step.aspect);
                     p.Set("ptime", step.ptime);
                     p.Set("lastDt", step.dt);
                 });
}

// All 96 pieces born together on one spot, so each pixel there takes 96 blends into its layer, each
// rounded the same way to the layer's format: for every material the stack stays within 2 levels of the
// full-float reference, in front of the performer fresh and behind a see-through picture fading.
TEST_F(DebrisRender, NinetySixPiecesOnOneSpotKeepToTheReference) {
    const struct {
        const char* what;
        float z, life;
    } cases[] = {{"in front, fresh", -0.2f, 0.85f}, {"behind, fading", 0.05f, 0.12f}};
    SetAtlas({1.0f, 0.7f, 0.3f, 1.0f});
    const Rgba effect = {0.05f, 0.08f, 0.1f, 0.25f};
    ffglex::FFGLShader reference;
    ASSERT_TRUE(reference.Compile(kQuadVS, kDebrisRenderReferenceFS));
    const int width = 128, height = 72;
    const qzhost::HostFramebuffer out(width, height);
    const auto draw = [&](int row, const std::vector<std::pair<int, Piece>>& pieces, bool byReference) {
        stage_.EffectTarget().Clear(effect[0], effect[1], effect[2], effect[3]);
        Load(pieces);
        qz::DebrisStep step = StepOf(row, 0.0f);
        step.ptime = 0.5f;
        {
            qzhost::ScopedHostTarget bound(out);
            if (byReference) {
                DrawReferenceRender(reference, stage_, step, width, height, quad_);
            } else {
                stage_.Render(step, 0, 0, width, height, quad_);
            }
        }
        return out.Read();
    };
    for (const auto& c : cases) {
        Piece p;
        p.s0 = {0.5f, 0.5f, 0.2f, 0.1f};
        p.s1 = {c.life, 4.9f, 0.3f, 1.0f};
        p.s2 = {0.05f, 10.0f, 0.0f, 1.0f};
        p.s3 = {c.z, 0.0f, 0.4f, 0.0f};
        std::vector<std::pair<int, Piece>> stack;
        for (int i = 0; i < qz::kDebrisPieces; ++i) stack.emplace_back(i, p);
        for (int row = 0; row < qz::kDebrisMaterialCount; ++row) {
            SCOPED_TRACE(std::string(c.what) + ", row " + std::to_string(row));
            const qzhost::Image drawn = draw(row, stack, false);
            const qzhost::Image expected = draw(row, stack, true);
            // The corner lies far from the stack: there the picture is bare.
            int largest = 0, shown = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    shown += expected.At(x, y) != expected.At(0, 0);
                    for (int k = 0; k < 4; ++k) {
                        largest = std::max(largest, std::abs(drawn.At(x, y)[k] - expected.At(x, y)[k]));
                    }
                }
            }
            EXPECT_GT(shown, 20) << "the stack shows";
            EXPECT_LE(largest, 2);
        }
    }
    reference.FreeGLResources();
}

TEST(DebrisMaterials, OptionSelectsARowAndAutoIsTheEffectsChoice) {
    const struct {
        float option;
        int autoMaterial;
        int row;
    } cases[] = {
        {0.0f, 6, -1}, {0.49f, 6, -1}, {0.5f, 6, 6},  {1.0f, 6, 6},  {1.0f, 2, 2},   {2.0f, 6, 0},
        {7.0f, 6, 5},  {9.0f, 6, 7},   {11.0f, 6, 9}, {1.0f, 12, 9},
        // Outside the labels it is "None", as the option stores it, on both sides and however far.
        {11.5f, 6, -1}, {-0.5f, 6, -1}, {-1.0f, 6, -1}, {3.4e38f, 6, -1}, {-3.4e38f, 6, -1}, {NAN, 6, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qz::DebrisMaterialRow(c.option, c.autoMaterial), c.row) << c.option << ", auto " << c.autoMaterial;
    }
    RAZO_Zentrelle effect;
    const qz::DebrisMaterial& automatic = qz::kDebrisMaterials[qz::DebrisMaterialRow(1.0f, effect.AutoMaterial())];
    EXPECT_EQ(automatic.mShape, 5) << "Zentrelle's Auto is Light: twinkling points";
    EXPECT_EQ(automatic.mCollide, 0.0f) << "that never collide";
}

TEST(DebrisClock, SeedAndClock) {
    // In 32-bit float, as the shader receives it: the fraction of n x 0.61803, plus 1.
    EXPECT_EQ(qz::DebrisSeed(1), 0.61803f + 1.0f);
    EXPECT_EQ(qz::DebrisSeed(9973), 1.0f);
    EXPECT_EQ(qz::DebrisSeed(9974), qz::DebrisSeed(1));
    EXPECT_FLOAT_EQ(qz::DebrisSeed(2), 1.23606f);
    EXPECT_FLOAT_EQ(qz::DebrisSeed(9972), 1.99516f);  // 9972 x 0.61803 = 6162.99516
    EXPECT_NEAR(qz::AdvanceDebrisClock(4095.99f, 1.0f / 15.0f), 0.0567f, 1e-3f);
    EXPECT_EQ(qz::AdvanceDebrisClock(1.0f, 0.5f), 1.5f);
}

}  // namespace

// Debris pieces whose state holds NaN or an infinity, whatever put it there: such a piece draws
// nothing and the simulation takes it for dead, so it can be born again. Each case spoils one of the
// sixteen state channels of a piece that would otherwise draw, among pieces that must not notice.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "debris/DebrisStage.h"
#include "ffgl/ScreenQuad.h"
#include "tests/support/HostFixture.h"
#include "tests/support/Pieces.h"

namespace {

using qztest::Piece;

constexpr int kW = 160;
constexpr int kH = 90;
constexpr float kDt = 1.0f / 30.0f;
constexpr int kFragment = 0;
constexpr int kSolid = 1;
constexpr int kSparks = 7;
constexpr int kSpoiled = 40;  // the index of the piece whose state is spoiled

constexpr float kValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};

std::string Name(int s, int c, float v) {
    return "s" + std::to_string(s) + "." + "xyzw"[c] + " = " + (std::isnan(v) ? "NaN" : v > 0 ? "+inf" : "-inf");
}

bool AllFinite(const Piece& p) {
    for (int s = 0; s < 4; ++s) {
        for (float v : p.State(s)) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

// Bit for bit, so a NaN never equals anything.
bool Same(const Piece& a, const Piece& b) {
    for (int s = 0; s < 4; ++s) {
        if (std::memcmp(a.State(s).data(), b.State(s).data(), sizeof(a.State(s))) != 0) return false;
    }
    return true;
}

// A living piece low in the middle of the frame, near the camera, tilted and spinning: it covers
// the pixels around it and casts a floor shadow.
Piece Low(float x, float z) {
    Piece p;
    p.s0 = {x, 0.15f, 0.2f, 0.1f};
    p.s1 = {0.7f, 4.9f, 0.4f, 1.0f};
    p.s2 = {0.08f, 12.0f, 0.0f, 1.0f};
    p.s3 = {z, 0.1f, 0.3f, 0.5f};
    return p;
}

class DebrisNonFinite : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quad_.Initialise());
        ASSERT_TRUE(stage_.PrepareDebris(kW, kH));
    }
    void TearDown() override {
        stage_.Release();
        quad_.Release();
        GlTest::TearDown();
    }

    qz::DebrisStep StepOf(int row, float amount) {
        const qz::DebrisFrame frame{row, amount, 1.0f, 1.0f, 1.0f, kDt, false, 0, 0, 0, 0, 0, kW, kH};
        return stage_.NextStep(frame);
    }

    // The render of these pieces over a half see-through picture, into a float framebuffer so a NaN
    // would show as one.
    qzhost::FloatImage Render(const std::vector<std::pair<int, Piece>>& pieces, int row) {
        stage_.EffectTarget().Clear(0.1f, 0.2f, 0.3f, 0.5f);
        for (int m : {0, 1}) stage_.AtlasMember(m).Clear(0.9f, 0.5f, 0.2f, 1.0f);
        qztest::WritePieces(stage_, pieces);
        qz::DebrisStep step = StepOf(row, 0.0f);
        step.ptime = 0.5f;
        const qzhost::HostFramebuffer out(kW, kH, GL_RGBA32F);
        {
            qzhost::ScopedHostTarget bound(out);
            stage_.Render(step, 0, 0, kW, kH, quad_);
        }
        return out.ReadFloats();
    }

    // One simulation step over a fast body edge everywhere, where every spot may give birth.
    std::vector<Piece> Simulate(const std::vector<std::pair<int, Piece>>& pieces, float amount) {
        if (!pieces.empty()) qztest::WritePieces(stage_, pieces);
        const qzhost::HostTexture mask = qzhost::HostTexture::FromFloats(qzhost::FloatImage::Filled(kW, kH, {1, 1, 0.5f, 0}));
        const qzhost::HostTexture phys = qzhost::HostTexture::FromFloats(qzhost::FloatImage::Filled(kW, kH, {0.4f, 0, 0, 0}));
        stage_.EffectTarget().Clear(0.5f, 0.5f, 0.5f, 1.0f);
        stage_.Simulate(StepOf(kFragment, amount), {phys.Name(), mask.Name(), mask.Name()}, quad_);
        stage_.Flip();
        return qztest::ReadPieces(stage_);
    }

    qz::DebrisStage stage_;
    ffglex::ScreenQuad quad_;
};

// Pixels of a and b that differ, bit for bit.
int Differing(const qzhost::FloatImage& a, const qzhost::FloatImage& b) {
    int differing = 0;
    for (size_t p = 0; p < a.rgba.size(); p += 4) differing += std::memcmp(&a.rgba[p], &b.rgba[p], 4 * sizeof(float)) != 0;
    return differing;
}

TEST_F(DebrisNonFinite, APieceWithAnyStateNotFiniteDrawsNothing) {
    // One piece behind it and one in front, both overlapping it and its shadow.
    const std::vector<std::pair<int, Piece>> others = {{12, Low(0.45f, 0.0f)}, {75, Low(0.56f, -0.3f)}};
    for (const int row : {kSolid, kSparks}) {
        SCOPED_TRACE("row " + std::to_string(row));
        const qzhost::FloatImage without = Render(others, row);
        std::vector<std::pair<int, Piece>> pieces = others;
        pieces.emplace_back(kSpoiled, Low(0.5f, -0.2f));
        const qzhost::FloatImage sound = Render(pieces, row);
        ASSERT_GT(Differing(sound, without), 40) << "the piece draws while its state is finite";
        for (int s = 0; s < 4; ++s) {
            for (int c = 0; c < 4; ++c) {
                for (const float v : kValues) {
                    pieces.back().second = Low(0.5f, -0.2f);
                    pieces.back().second.State(s)[c] = v;
                    EXPECT_EQ(Differing(Render(pieces, row), without), 0) << Name(s, c, v);
                }
            }
        }
    }
}

TEST_F(DebrisNonFinite, APieceWithAnyStateNotFiniteIsDeadNextFrameAndIsBornAgain) {
    const Piece other = Low(0.3f, 0.1f);
    stage_.SetFrameCountForTest(0);
    const Piece otherNext = Simulate({{8, other}}, 0.0f)[8];
    ASSERT_GT(otherNext.life(), 0.0f);
    for (int s = 0; s < 4; ++s) {
        for (int c = 0; c < 4; ++c) {
            for (const float v : kValues) {
                SCOPED_TRACE(Name(s, c, v));
                Piece spoiled = Low(0.5f, -0.2f);
                spoiled.State(s)[c] = v;
                stage_.SetFrameCountForTest(0);
                const std::vector<Piece> next = Simulate({{8, other}, {kSpoiled, spoiled}}, 0.0f);
                EXPECT_EQ(next[kSpoiled].life(), 0.0f) << "dead";
                EXPECT_FALSE(next[kSpoiled].spawned());
                EXPECT_TRUE(AllFinite(next[kSpoiled])) << "and nothing left to spoil a later frame";
                EXPECT_TRUE(Same(next[8], otherNext)) << "the other piece flies on as without it";
                int frames = 1;
                std::vector<Piece> now = Simulate({}, 1.0f);
                for (; frames < 30 && !now[kSpoiled].spawned(); ++frames) now = Simulate({}, 1.0f);
                EXPECT_TRUE(now[kSpoiled].spawned()) << "never born again in " << frames << " frames";
                EXPECT_EQ(now[kSpoiled].life(), 1.0f);
                EXPECT_TRUE(AllFinite(now[kSpoiled]));
            }
        }
    }
}

}  // namespace

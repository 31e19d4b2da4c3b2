// The common GLSL library evaluated on a real context through probe shaders.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/GlslProbe.h"
#include "tests/support/HostFixture.h"

namespace {

using qztest::FloatImage;
using qztest::GlslProbe;
using qztest::Rgba;

// ---- Reference arithmetic, worked out independently of the shader text ----

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalized(V3 v) { return v * (1.0 / std::sqrt(Dot(v, v))); }
V3 Mix(V3 a, V3 b, double t) { return a * (1.0 - t) + b * t; }
double Clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }
double Smoothstep(double a, double b, double x) {
    const double t = Clamp01((x - a) / (b - a));
    return t * t * (3.0 - 2.0 * t);
}

// ---- Test inputs ----

// An image whose texel (i, j) holds f at its centre, in normalized coordinates.
FloatImage Sampled(int width, int height, const std::function<Rgba(float u, float v)>& f) {
    FloatImage image = FloatImage::Filled(width, height, {0, 0, 0, 0});
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) image.Set(i, j, f((i + 0.5f) / width, (j + 0.5f) / height));
    }
    return image;
}

FloatImage Row(const std::vector<Rgba>& texels) {
    FloatImage image = FloatImage::Filled(static_cast<int>(texels.size()), 1, {0, 0, 0, 0});
    for (size_t i = 0; i < texels.size(); ++i) image.Set(static_cast<int>(i), 0, texels[i]);
    return image;
}

constexpr int kFieldW = 16;
constexpr int kFieldH = 8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void ExpectRgbaNear(const Rgba& actual, const Rgba& expected, float tolerance, const std::string& what) {
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", channel " << c;
    }
}

// On the shared test context, which must be left as it was found.
class CommonLibraryTest : public GlTest {
protected:
    // A probe with the framework inputs at plain values: the whole input texture visible, a
    // 16 x 8 field grid, a 200 x 100 target (aspect 2).
    static std::unique_ptr<GlslProbe> Probe(const std::string& body) {
        std::string log;
        std::unique_ptr<GlslProbe> probe = GlslProbe::Build(body, &log);
        EXPECT_TRUE(probe) << log;
        if (probe) {
            probe->SetVec2("maxUV", 1.0f, 1.0f);
            probe->SetVec2("resolution", 200.0f, 100.0f);
            probe->SetVec2("fieldTexel", 1.0f / kFieldW, 1.0f / kFieldH);
        }
        return probe;
    }

    static FloatImage Draw(GlslProbe& probe, int width, int height) {
        FloatImage out;
        std::string error;
        EXPECT_TRUE(probe.Run(width, height, &out, &error)) << error;
        return out;
    }
};

// Every function with the argument types effects are promised, in a program built like an
// effect's (guarded math in front, calls rewritten). Unbound inputs read 0.
TEST_F(CommonLibraryTest, EveryFunctionCompilesAndRunsWithItsSignature) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    vec2 p = vec2(0.5);
    vec4 acc = motionAt(p) + stateAt(p) + preAt(p) + stateCell(p) + preCell(p) + echoAt(1, p);
    acc.xy += bodyVel(p) + inertiaD(p) + toP(p) + toUV(p) + rot2(PI) * p + vec2(TAU) + hash22(p);
    acc.x += ASPECT() + PX() + hash11(p.x) + hash21(p) + vnoise(p) + snoise(vec3(p, 1.0));
    acc.x += fbm2(p) + fbm3(vec3(p, 1.0)) + luma(vec3(1.0)) + maskAt(p);
    acc.xyz += hash32(p) + srcRGB(p) + grad4(0.5, vec3(0.0), vec3(1.0), vec3(0.0), vec3(1.0)) + hex(0x123456);
    acc += srcPM(p) + field(p);
    acc.xyz += vol3D(vec3(0.5), p, 0.5);
    acc += vol3DPM(vec4(0.5), p, 0.5);
    acc.xy += fieldGrad(p, 2) + bodyVelP(p) + inertiaP(p);
    acc += outPM(vec3(0.5), 0.5) + safePM(acc) + over(acc, acc);
    acc += rimTube3(p, 0.5, vec3(0.0), vec3(1.0), vec3(1.0), 0.5, 0.35, 0.5);
    acc += make3DPM(acc, p, 0.9, 0.6, 0.7);
    vec3 col = acc.rgb;
    float alpha = acc.a;
    hudOver(col, alpha, vec4(0.1));
    acc = vec4(col, alpha);
    acc.x += brandW(0) + brandInk(0, p) + brandText(0, p, p, 1.0) + brandL(0, p, p, 1.0);
    acc.x += brandR(0, p, p, 1.0) + brandC(0, p, p, 1.0) + brandLB(0, p, p, 1.0, 1.0) + brandRB(0, p, p, 1.0, 1.0);
    acc.x += float(brandHasLogo()) + float(brandWithText()) + brandLogoAsp() + brandLogoLod(0.1) + brandLogoGap(0.1);
    acc += brandLogoPML(p, 0.0) + brandLogoPM(p) + brandLogoAt(p, p, 0.1);
    acc += brandLogoBeside(p, p, 0.1) + brandLogoAfter(p, p, 0.1, 1.0) + brandScreen(acc, p);
    acc.x += float(stateIter + echoCount + brandLines) + stateDt + beatClock + echoAge.x;
    acc.x += stateTexel.x + preTexel.x + brandRow[3].y + brandLogoInfo.x + brandLogoPos.x;
    return acc;
}
)");
    ASSERT_TRUE(probe);
    const FloatImage out = Draw(*probe, 1, 1);
    ASSERT_EQ(out.rgba.size(), 4u);
    for (float v : out.rgba) EXPECT_TRUE(std::isfinite(v)) << v;
}

TEST_F(CommonLibraryTest, SafePMClampsLimitsRgbToAlphaAndDropsNonFinite) {
    struct Case {
        Rgba in, expected;
    };
    const std::vector<Case> cases = {
        {{0.8f, 0.2f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.2f, 0.5f}},
        {{0.2f, 0.3f, 0.4f, 1.0f}, {0.2f, 0.3f, 0.4f, 1.0f}},
        {{1.5f, -0.2f, 0.3f, 2.0f}, {1.0f, 0.0f, 0.3f, 1.0f}},
        {{0.3f, 0.3f, 0.3f, -0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {{kNaN, 0.2f, 0.2f, 0.5f}, {0, 0, 0, 0}},
        {{0.1f, 0.1f, 0.1f, kNaN}, {0, 0, 0, 0}},
        {{kInf, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 0}},
        {{0.5f, 0.5f, -kInf, 1.0f}, {0, 0, 0, 0}},
    };
    std::vector<Rgba> inputs;
    for (const Case& c : cases) inputs.push_back(c.in);
    auto probe = Probe(R"(
uniform sampler2D cases;
vec4 probe(ivec2 cell) { return safePM(texelFetch(cases, ivec2(cell.x, 0), 0)); }
)");
    ASSERT_TRUE(probe);
    probe->SetTexture("cases", 2, Row(inputs));
    const FloatImage out = Draw(*probe, static_cast<int>(cases.size()), 1);
    ASSERT_EQ(out.width, static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        ExpectRgbaNear(out.At(static_cast<int>(i), 0), cases[i].expected, 1e-6f, "case " + std::to_string(i));
    }
}

TEST_F(CommonLibraryTest, ColourAndCompositingHelpers) {
    auto probe = Probe(R"(
vec4 hud(vec3 col, float alpha, vec4 overlay) {
    hudOver(col, alpha, overlay);
    return vec4(col, alpha);
}
vec4 probe(ivec2 cell) {
    const vec3 A = vec3(1.0, 0.0, 0.0), B = vec3(0.0, 1.0, 0.0), C = vec3(0.0, 0.0, 1.0), D = vec3(1.0);
    switch (cell.x) {
    case 0: return vec4(hex(0xFF8000), 0.0);
    case 1: return vec4(hex(0x123456), 0.0);
    case 2: return vec4(hex(0x0000FF), 0.0);
    case 3: return outPM(vec3(2.0, 0.5, -1.0), 0.5);
    case 4: return outPM(vec3(0.5), 1.7);
    case 5: return over(vec4(0.2, 0.1, 0.0, 0.25), vec4(0.4, 0.4, 0.8, 1.0));
    case 6: return vec4(grad4(-1.0, A, B, C, D), 0.0);
    case 7: return vec4(grad4(1.0 / 6.0, A, B, C, D), 0.0);
    case 8: return vec4(grad4(0.5, A, B, C, D), 0.0);
    case 9: return vec4(grad4(5.0 / 6.0, A, B, C, D), 0.0);
    case 10: return vec4(grad4(2.0, A, B, C, D), 0.0);
    case 11: return hud(vec3(0.0, 0.0, 1.0), 1.0, vec4(0.2, 0.0, 0.0, 0.5));
    case 12: return hud(vec3(0.4, 0.6, 0.8), 0.5, vec4(0.0));
    default: return hud(vec3(0.3, 0.2, 0.1), 0.0, vec4(0.0));
    }
}
)");
    ASSERT_TRUE(probe);
    const std::vector<Rgba> expected = {
        {1.0f, 128.0f / 255, 0.0f, 0.0f},           // hex of bytes 255, 128, 0
        {18.0f / 255, 52.0f / 255, 86.0f / 255, 0},  // 0x12, 0x34, 0x56
        {0.0f, 0.0f, 1.0f, 0.0f},
        {0.5f, 0.25f, 0.0f, 0.5f},  // outPM clamps the colour, then premultiplies
        {0.5f, 0.5f, 0.5f, 1.0f},   // and clamps alpha
        {0.5f, 0.4f, 0.6f, 1.0f},   // premultiplied over
        {1.0f, 0.0f, 0.0f, 0.0f},   // grad4 below the first stop
        {0.5f, 0.5f, 0.0f, 0.0f},   // halfway a..b
        {0.0f, 0.5f, 0.5f, 0.0f},   // halfway b..c
        {0.5f, 0.5f, 1.0f, 0.0f},   // halfway c..d
        {1.0f, 1.0f, 1.0f, 0.0f},   // beyond the last stop
        {0.2f, 0.0f, 0.5f, 1.0f},   // half-covering red HUD over opaque blue
        {0.4f, 0.6f, 0.8f, 0.5f},   // an empty HUD changes nothing
        {0.3f, 0.2f, 0.1f, 0.0f},   // nothing at all keeps the colour
    };
    const FloatImage out = Draw(*probe, static_cast<int>(expected.size()), 1);
    ASSERT_EQ(out.width, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        ExpectRgbaNear(out.At(static_cast<int>(i), 0), expected[i], 1e-6f, "case " + std::to_string(i));
    }
}

// Range, mean and spread of one channel over a whole image.
struct Stats {
    double min = 1e30, max = -1e30, mean = 0, stddev = 0;
};
Stats ChannelStats(const FloatImage& image, size_t channel) {
    Stats s;
    double sum = 0, sum2 = 0;
    const size_t n = image.rgba.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        const double v = image.rgba[i * 4 + channel];
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum += v;
        sum2 += v * v;
    }
    s.mean = sum / n;
    s.stddev = std::sqrt(std::max(0.0, sum2 / n - s.mean * s.mean));
    return s;
}

TEST_F(CommonLibraryTest, HashesFillTheUnitIntervalEvenly) {
    // Lower half: hash11, hash21, hash22; upper half: hash32 and hash11 of other inputs, over
    // negative and large arguments.
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    vec2 p = (vec2(cell) - 32.0) * 37.77 + 0.31;
    if (cell.y < 32) return vec4(hash11(p.x * 1.7 + p.y), hash21(p), hash22(p));
    return vec4(hash32(p), hash11(p.y * 91.3 - p.x));
}
)");
    ASSERT_TRUE(probe);
    const FloatImage out = Draw(*probe, 64, 64);
    ASSERT_EQ(out.width, 64);
    for (size_t i = 0; i < out.rgba.size(); ++i) {
        ASSERT_GE(out.rgba[i], 0.0f) << "value " << i;
        ASSERT_LT(out.rgba[i], 1.0f) << "value " << i;
    }
    for (size_t c = 0; c < 4; ++c) {
        const Stats s = ChannelStats(out, c);
        EXPECT_NEAR(s.mean, 0.5, 0.05) << "channel " << c;
        EXPECT_NEAR(s.stddev, std::sqrt(1.0 / 12.0), 0.05) << "channel " << c;
    }
}

// Distance on the circle 0..1: a last-bit difference may carry a value just below 1 round to 0.
float HashDistance(float a, float b) {
    const float d = std::abs(a - b);
    return std::min(d, 1.0f - d);
}

TEST_F(CommonLibraryTest, HashesGiveTheirKnownValues) {
    // Worked once from the hashes' formulas in single precision, operation by operation, outside this
    // program (double precision agrees to 0.002 at these points).
    struct Case {
        float x, y;
        float h11, h21;
        Rgba h22, h32;
    };
    const std::vector<Case> cases = {
        {0.5f, 0.25f, 0.9224f, 0.7723f, {0.0681f, 0.9706f, 0, 0}, {0.0669f, 0.9695f, 0.0792f, 0}},
        {12.0f, 7.0f, 0.7914f, 0.4241f, {0.0530f, 0.1333f, 0, 0}, {0.9385f, 0.0400f, 0.6265f, 0}},
        {-5.3f, 10.25f, 0.6017f, 0.6497f, {0.3313f, 0.8276f, 0, 0}, {0.1106f, 0.6011f, 0.0820f, 0}},
        {41.0f, -17.5f, 0.1536f, 0.9874f, {0.4419f, 0.5801f, 0, 0}, {0.5059f, 0.1660f, 0.6221f, 0}},
    };
    std::vector<Rgba> points;
    for (const Case& k : cases) points.push_back({k.x, k.y, 0, 0});
    auto probe = Probe(R"(
uniform vec4 points[4];
vec4 probe(ivec2 cell) {
    vec2 p = points[cell.x].xy;
    if (cell.y == 0) return vec4(hash11(p.x), hash21(p), hash22(p));
    return vec4(hash32(p), 0.0);
}
)");
    ASSERT_TRUE(probe);
    probe->SetVec4Array("points", points);
    const FloatImage out = Draw(*probe, static_cast<int>(cases.size()), 2);
    ASSERT_EQ(out.width, static_cast<int>(cases.size()));
    // The products reach a few thousand before fract, so a fused multiply-add on the GPU may move
    // the result by a few thousandths; a wrong constant moves it anywhere.
    constexpr float kTolerance = 0.01f;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& k = cases[i];
        const Rgba lower = out.At(static_cast<int>(i), 0), upper = out.At(static_cast<int>(i), 1);
        const std::string at = " at (" + std::to_string(k.x) + ", " + std::to_string(k.y) + ")";
        EXPECT_LT(HashDistance(lower[0], k.h11), kTolerance) << "hash11" << at;
        EXPECT_LT(HashDistance(lower[1], k.h21), kTolerance) << "hash21" << at;
        EXPECT_LT(HashDistance(lower[2], k.h22[0]), kTolerance) << "hash22.x" << at;
        EXPECT_LT(HashDistance(lower[3], k.h22[1]), kTolerance) << "hash22.y" << at;
        for (size_t c = 0; c < 3; ++c) EXPECT_LT(HashDistance(upper[c], k.h32[c]), kTolerance) << "hash32 " << c << at;
    }
}

TEST_F(CommonLibraryTest, NoisesKeepTheirRanges) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    vec2 p = vec2(cell) * vec2(0.173, 0.191) - 5.0;
    vec2 lattice = floor(p * 3.0);
    return vec4(fbm2(p * 2.0), fbm3(vec3(p * 1.7, 0.37 * p.x - 2.0)), snoise(vec3(p * 2.3, 1.1)),
                vnoise(lattice) - hash21(lattice));
}
)");
    ASSERT_TRUE(probe);
    const FloatImage out = Draw(*probe, 64, 64);
    ASSERT_EQ(out.width, 64);
    const Stats fbm2 = ChannelStats(out, 0);
    EXPECT_GE(fbm2.min, 0.0);
    EXPECT_LE(fbm2.max, 1.0);
    EXPECT_GT(fbm2.max - fbm2.min, 0.4) << "fbm2 should vary over a wide area";
    const Stats fbm3 = ChannelStats(out, 1);
    EXPECT_NEAR(fbm3.mean, 0.5, 0.03);
    EXPECT_GT(fbm3.stddev, 0.05);
    EXPECT_GE(fbm3.min, 0.0);
    EXPECT_LE(fbm3.max, 1.0);
    const Stats simplex = ChannelStats(out, 2);
    EXPECT_GE(simplex.min, -1.0);
    EXPECT_LE(simplex.max, 1.0);
    EXPECT_GT(simplex.max - simplex.min, 1.0);
    // On the lattice the value noise is the corner hash itself.
    const Stats lattice = ChannelStats(out, 3);
    EXPECT_NEAR(lattice.min, 0.0, 1e-6);
    EXPECT_NEAR(lattice.max, 0.0, 1e-6);
}

TEST_F(CommonLibraryTest, SourceReadsTheVisiblePartClampedAndUnpremultiplied) {
    // Row 0: srcPM, row 1: srcRGB, at the points given.
    auto probe = Probe(R"(
uniform vec4 points[4];
vec4 probe(ivec2 cell) {
    vec2 p = points[cell.x].xy;
    return cell.y == 0 ? srcPM(p) : vec4(srcRGB(p), 0.0);
}
)");
    ASSERT_TRUE(probe);
    const Rgba t0 = {0.2f, 0.1f, 0.05f, 0.5f};
    const Rgba t1 = {0.3f, 0.3f, 0.3f, 1.0f};
    const Rgba t2 = {0.00005f, 0.00005f, 0.0f, 0.00005f};
    const Rgba t3 = {0.5f, 0.0f, 0.0f, 1e-4f};
    probe->SetTexture("inputTexture", 0, Row({t0, t1, t2, t3}));
    // Only the first two texels hold the picture; the rest is padding. Reads stop at the centre of
    // texel 1, so uv 1 and points beyond it give texel 1 with nothing of the padding mixed in.
    probe->SetVec2("maxUV", 0.5f, 1.0f);
    probe->SetVec4Array("points", {{0.0f, 0.5f, 0, 0}, {-3.0f, 0.5f, 0, 0}, {5.0f, 0.5f, 0, 0}, {0.25f, 0.5f, 0, 0}});
    FloatImage out = Draw(*probe, 4, 2);
    ASSERT_EQ(out.width, 4);
    const std::vector<Rgba> pm = {t0, t0, t1, t0};
    const Rgba straight0 = {0.4f, 0.2f, 0.1f, 0};
    const std::vector<Rgba> rgb = {straight0, straight0, {0.3f, 0.3f, 0.3f, 0}, straight0};
    for (int i = 0; i < 4; ++i) {
        ExpectRgbaNear(out.At(i, 0), pm[i], 1e-5f, "srcPM point " + std::to_string(i));
        ExpectRgbaNear(out.At(i, 1), rgb[i], 1e-5f, "srcRGB point " + std::to_string(i));
    }
    // Nearly transparent texels have no colour to recover.
    probe->SetVec2("maxUV", 1.0f, 1.0f);
    probe->SetVec4Array("points", {{0.625f, 0.5f, 0, 0}, {0.875f, 0.5f, 0, 0}});
    out = Draw(*probe, 2, 2);
    ASSERT_EQ(out.width, 2);
    ExpectRgbaNear(out.At(0, 0), t2, 1e-7f, "srcPM of alpha 5e-5");
    ExpectRgbaNear(out.At(0, 1), {0, 0, 0, 0}, 0.0f, "srcRGB of alpha 5e-5");
    ExpectRgbaNear(out.At(1, 0), t3, 1e-7f, "srcPM of alpha 1e-4");
    ExpectRgbaNear(out.At(1, 1), {0, 0, 0, 0}, 0.0f, "srcRGB of alpha 1e-4");
}

TEST_F(CommonLibraryTest, MaskAtFollowsScopeSourceAndKey) {
    struct Case {
        const char* what;
        float scope, source, key;
        Rgba texel;
        float expected;
    };
    const Rgba greyHalf = {0.25f, 0.25f, 0.25f, 0.5f};  // straight grey 0.5 at alpha 0.5
    const Rgba redHalf = {0.5f, 0.0f, 0.0f, 0.5f};      // straight red: luma 0.299
    const std::vector<Case> cases = {
        {"full frame ignores alpha mode", 0, 0, 0.5f, {0.1f, 0.1f, 0.1f, 0.3f}, 1.0f},
        {"full frame ignores luma key", 0, 1, 0.9f, {0, 0, 0, 0}, 1.0f},
        {"alpha mode", 1, 0, 0.5f, {0.1f, 0.1f, 0.1f, 0.3f}, 0.3f},
        {"source beyond the labels is alpha", 1, 3, 0.5f, {0.1f, 0.1f, 0.1f, 0.3f}, 0.3f},
        {"source 2 is everything", 1, 2, 0.5f, {0, 0, 0, 0}, 1.0f},
        {"1.7 rounds to source 2", 1, 1.7f, 0.5f, {0, 0, 0, 0}, 1.0f},
        {"luma at the key", 1, 1, 0.5f, greyHalf, 0.5f},
        {"luma 0.04 above the key", 1, 1, 0.46f, greyHalf, 1.0f},
        {"luma 0.04 below the key", 1, 1, 0.54f, greyHalf, 0.0f},
        {"luma 0.02 above the key", 1, 1, 0.48f, greyHalf, 0.84375f},
        {"luma 0.02 below the key", 1, 1, 0.52f, greyHalf, 0.15625f},
        {"1.49 rounds to luma key", 1, 1.49f, 0.5f, greyHalf, 0.5f},
        {"luma uses the red weight", 1, 1, 0.299f, redHalf, 0.5f},
        {"luma uses straight colour", 1, 1, 0.587f, redHalf, 0.0f},
        {"alpha at 1e-4 has no colour", 1, 1, 0.5f, {1e-4f, 1e-4f, 1e-4f, 1e-4f}, 0.0f},
        {"transparent is out even at key 0", 1, 1, 0.0f, {0, 0, 0, 0}, 0.0f},
    };
    auto probe = Probe("vec4 probe(ivec2 cell) { return vec4(maskAt(vec2(0.5))); }\n");
    ASSERT_TRUE(probe);
    for (const Case& c : cases) {
        probe->SetFloat("Scope", c.scope);
        probe->SetFloat("Mask_Source", c.source);
        probe->SetFloat("Luma_Key", c.key);
        probe->SetTexture("inputTexture", 0, FloatImage::Filled(1, 1, c.texel));
        const FloatImage out = Draw(*probe, 1, 1);
        ASSERT_EQ(out.width, 1);
        EXPECT_NEAR(out.At(0, 0)[0], c.expected, 1e-4f) << c.what;
    }
}

TEST_F(CommonLibraryTest, PhysicsAndCoordinatesUseTheAspectRatio) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    switch (cell.x) {
    case 0: return vec4(bodyVel(vec2(0.3, 0.7)), inertiaD(vec2(0.3, 0.7)));
    case 1: return vec4(bodyVelP(vec2(0.3, 0.7)), inertiaP(vec2(0.3, 0.7)));
    case 2: return motionAt(vec2(2.0, -1.0));
    case 3: return vec4(toP(vec2(0.25, 0.5)), toUV(vec2(1.0, 0.5)));
    default: return vec4(rot2(PI * 0.5) * vec2(1.0, 0.0), ASPECT(), PX());
    }
}
)");
    ASSERT_TRUE(probe);
    probe->SetTexture("physField", 5, FloatImage::Filled(2, 2, {0.1f, -0.2f, 0.03f, 0.04f}));
    probe->SetTexture("motionField", 3, FloatImage::Filled(2, 2, {0.7f, 0.6f, 0.5f, 0.4f}));
    probe->SetFloat("Inertia", 1.5f);
    const FloatImage out = Draw(*probe, 5, 1);
    ASSERT_EQ(out.width, 5);
    ExpectRgbaNear(out.At(0, 0), {0.1f, -0.2f, 0.03f, 0.04f}, 1e-6f, "physics field channels");
    // Body velocity: 1.6 x, x stretched by the aspect 2; displacement: aspect, then Inertia 1.5.
    ExpectRgbaNear(out.At(1, 0), {0.32f, -0.32f, 0.09f, 0.06f}, 1e-6f, "P-space physics");
    ExpectRgbaNear(out.At(2, 0), {0.7f, 0.6f, 0.5f, 0.4f}, 1e-6f, "motion field, clamped coordinate");
    ExpectRgbaNear(out.At(3, 0), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f, "toP / toUV");
    ExpectRgbaNear(out.At(4, 0), {0.0f, 1.0f, 2.0f, 0.01f}, 1e-6f, "rot2 turns counter-clockwise; ASPECT; PX");
}

TEST_F(CommonLibraryTest, EchoAndCellReadsPickTheRightTexel) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    const int slots[6] = int[6](0, 1, 2, 3, 7, -1);
    if (cell.y == 0) return echoAt(slots[cell.x], vec2(0.5));
    switch (cell.x) {
    case 0: return stateCell(vec2(0.49, 0.2));
    case 1: return stateCell(vec2(0.999, 0.99));
    case 2: return stateCell(vec2(1.5, -0.3));
    case 3: return stateCell(vec2(0.0, 0.5));
    case 4: return preCell(vec2(0.34, 0.66));
    default: return stateAt(vec2(0.5, 0.25));
    }
}
)");
    ASSERT_TRUE(probe);
    const std::vector<Rgba> echoes = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "echoTex" + std::to_string(i);
        probe->SetTexture(name.c_str(), 9 + i, FloatImage::Filled(1, 1, echoes[i]));
    }
    // Texel (i, j) holds (i, j, 0, 1): a read names the texel it came from.
    const auto index = [](int w, int h) {
        return Sampled(w, h, [w, h](float u, float v) { return Rgba{u * w - 0.5f, v * h - 0.5f, 0, 1}; });
    };
    probe->SetTexture("stateTex", 8, index(4, 2));
    probe->SetTexture("preTex", 4, index(3, 3));
    const FloatImage out = Draw(*probe, 6, 2);
    ASSERT_EQ(out.width, 6);
    const int expectedSlot[6] = {0, 1, 2, 3, 3, 3};
    for (int i = 0; i < 6; ++i) {
        ExpectRgbaNear(out.At(i, 0), echoes[expectedSlot[i]], 0.0f, "echo slot case " + std::to_string(i));
    }
    ExpectRgbaNear(out.At(0, 1), {1, 0, 0, 1}, 0.0f, "stateCell inside texel 1");
    ExpectRgbaNear(out.At(1, 1), {3, 1, 0, 1}, 0.0f, "stateCell in the last texel");
    ExpectRgbaNear(out.At(2, 1), {3, 0, 0, 1}, 0.0f, "stateCell clamps outside points");
    ExpectRgbaNear(out.At(3, 1), {0, 1, 0, 1}, 0.0f, "stateCell on a texel border takes the upper texel");
    ExpectRgbaNear(out.At(4, 1), {1, 1, 0, 1}, 0.0f, "preCell");
    ExpectRgbaNear(out.At(5, 1), {1.5f, 0, 0, 1}, 1e-5f, "stateAt filters between texels");
}

// Linear ramps on the field grid: r rises with v, b with u, a falls with u, g is flat.
FloatImage RampField() {
    return Sampled(kFieldW, kFieldH, [](float u, float v) {
        return Rgba{0.2f + 0.3f * v, 0.5f, 0.1f + 0.5f * u, 0.9f - 0.4f * u};
    });
}

TEST_F(CommonLibraryTest, FieldGradMeasuresSlopesInUvUnits) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    vec2 p = cell.y == 0 ? vec2(0.5, 0.5) : vec2(0.3, 0.6);
    return vec4(fieldGrad(p, cell.x), 0.0, 0.0);
}
)");
    ASSERT_TRUE(probe);
    probe->SetTexture("maskField", 1, RampField());
    const FloatImage out = Draw(*probe, 4, 2);
    ASSERT_EQ(out.width, 4);
    const std::vector<Rgba> expected = {{0, 0.3f, 0, 0}, {0, 0, 0, 0}, {0.5f, 0, 0, 0}, {-0.4f, 0, 0, 0}};
    for (int y = 0; y < 2; ++y) {
        for (int ch = 0; ch < 4; ++ch) {
            ExpectRgbaNear(out.At(ch, y), expected[ch], 1e-4f,
                           "channel " + std::to_string(ch) + " at point " + std::to_string(y));
        }
    }
}

constexpr char kVolumeProbe[] = R"(
uniform vec4 colour;
uniform float amount;
vec4 probe(ivec2 cell) {
    vec2 p = (vec2(cell) + 0.5) / vec2(8.0, 4.0) * 0.5 + 0.25;
    return cell.y < 2 ? vec4(vol3D(colour.rgb, p, amount), 0.0) : vol3DPM(colour, p, amount);
}
)";

TEST_F(CommonLibraryTest, Vol3DKeepsAFlatFullyKeyedPicture) {
    auto probe = Probe(kVolumeProbe);
    ASSERT_TRUE(probe);
    probe->SetTexture("maskField", 1, FloatImage::Filled(kFieldW, kFieldH, {1, 1, 1, 0.6f}));
    for (const Rgba& colour : {Rgba{0.6f, 0.4f, 0.2f, 0.5f}, Rgba{0.0f, 0.0f, 0.0f, 1.0f}, Rgba{1, 1, 1, 1}}) {
        for (float amount : {0.002f, 0.5f, 1.0f}) {
            probe->SetVec4("colour", colour);
            probe->SetFloat("amount", amount);
            const FloatImage out = Draw(*probe, 8, 4);
            ASSERT_EQ(out.width, 8);
            const std::string what = "amount " + std::to_string(amount);
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const Rgba expected = y < 2 ? Rgba{colour[0], colour[1], colour[2], 0} : colour;
                    ExpectRgbaNear(out.At(x, y), expected, 2e-5f, what);
                }
            }
        }
    }
}

TEST_F(CommonLibraryTest, Vol3DLeavesPixelsOutsideThePersonAlone) {
    auto probe = Probe(kVolumeProbe);
    ASSERT_TRUE(probe);
    // Crisp mask and small blur 0, yet a large blur and luma that vary.
    probe->SetTexture("maskField", 1, Sampled(kFieldW, kFieldH, [](float u, float v) {
                          return Rgba{0, 0, 0.3f + 0.6f * u * v, u};
                      }));
    const Rgba colour = {0.6f, 0.4f, 0.2f, 0.5f};
    probe->SetVec4("colour", colour);
    probe->SetFloat("amount", 1.0f);
    const FloatImage out = Draw(*probe, 8, 4);
    ASSERT_EQ(out.width, 8);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            ExpectRgbaNear(out.At(x, y), y < 2 ? Rgba{0.6f, 0.4f, 0.2f, 0} : colour, 1e-6f, "outside the person");
        }
    }
}

// A mask field keyed everywhere (large blur 1, small blur 1 and luma 0.5 at the centre) whose small blur and
// luma rise by the given differences across the +-2 texels over which vol3D and make3DPM take the dome's
// gradient, in u and in v.
FloatImage TiltedField(float crisp, float smallDu, float smallDv, float lumaDu, float lumaDv) {
    const float perU = kFieldW / 4.0f, perV = kFieldH / 4.0f;
    return Sampled(kFieldW, kFieldH, [=](float u, float v) {
        return Rgba{crisp, 1.0f + (smallDu * (u - 0.5f) * perU + smallDv * (v - 0.5f) * perV), 1.0f,
                    0.5f + (lumaDu * (u - 0.5f) * perU + lumaDv * (v - 0.5f) * perV)};
    });
}

// -n.xy / n.z for n the direction vol3D's light comes from, (-0.45, 0.55, 0.7): the slope whose normal
// faces it.
constexpr float kTowardsLightU = 0.45f / 0.7f;
constexpr float kTowardsLightV = -0.55f / 0.7f;

// vol3D's normal is normalize(-(7 x (0.65 large + 0.35 small blur) + 1.8 luma differences), 1). Facing
// the light exactly: N.L = 1 and N.H = H.z, so the specular is 0, dif = 1.3 / (0.3 + 0.7018) and
// rim = (1 - 0.7018)^1.6 = 0.1443: lit = 1.2977 col + (0.6 col + 0.4) x 0.101.
TEST_F(CommonLibraryTest, Vol3DLightsTheSlopeFacingItsLight) {
    auto probe = Probe(R"(
uniform float amount;
vec4 probe(ivec2 cell) { return vec4(vol3D(vec3(0.6, 0.4, 0.2), vec2(0.5, 0.5), amount), 0.0); }
)");
    ASSERT_TRUE(probe);
    const float smallU = kTowardsLightU / (7.0f * 0.35f), smallV = kTowardsLightV / (7.0f * 0.35f);
    const float lumaU = kTowardsLightU / 1.8f, lumaV = kTowardsLightV / 1.8f;
    const Rgba col = {0.6f, 0.4f, 0.2f, 0};
    const Rgba facing = {0.85541f, 0.58374f, 0.31207f, 0};
    struct Case {
        const char* what;
        FloatImage field;
        float amount;
        Rgba expected;
    };
    const std::vector<Case> cases = {
        {"dome facing the light", TiltedField(1, smallU, smallV, 0, 0), 1.0f, facing},
        {"half the amount", TiltedField(1, smallU, smallV, 0, 0), 0.5f, {0.72770f, 0.49187f, 0.25604f, 0}},
        // Its mirror: N.L just below 0, so only the 0.3 of ambient light and the rim are left.
        {"dome facing away", TiltedField(1, -smallU, -smallV, 0, 0), 1.0f, {0.25646f, 0.18444f, 0.11243f, 0}},
        {"luma relief facing the light", TiltedField(0.3f, 0, 0, lumaU, lumaV), 1.0f, facing},
        {"no luma relief where the crisp mask is below 0.2", TiltedField(0.1f, 0, 0, lumaU, lumaV), 1.0f, col},
        {"amount 0.001 switches shading off", TiltedField(1, smallU, smallV, 0, 0), 0.001f, col},
    };
    for (const Case& k : cases) {
        probe->SetTexture("maskField", 1, k.field);
        probe->SetFloat("amount", k.amount);
        const FloatImage out = Draw(*probe, 1, 1);
        ASSERT_EQ(out.width, 1);
        ExpectRgbaNear(out.At(0, 0), k.expected, 2e-4f, k.what);
    }
}

constexpr char kRimProbe[] = R"(
uniform float width;
vec4 probe(ivec2 cell) {
    return rimTube3(vec2(0.5), width, vec3(0.1, 0.2, 0.3), vec3(0.5, 0.6, 0.7), vec3(1.0, 0.9, 0.8), 0.5, 0.35, 0.0);
}
)";

TEST_F(CommonLibraryTest, RimTube3DrawsItsBandAroundTheInsetIsoLine) {
    auto probe = Probe(kRimProbe);
    ASSERT_TRUE(probe);
    // On a flat field the tube's normal faces the viewer; colour from the lighting terms.
    const V3 Ld = Normalized({-0.4, 0.6, 0.7});
    const double df = Ld.z;
    const double sp = std::pow(Ld.z, 20.0 + 60.0 * 0.5);  // reflect(-Ld, N).z = Ld.z
    const V3 c0 = {0.1, 0.2, 0.3}, c1 = {0.5, 0.6, 0.7}, hi = {1.0, 0.9, 0.8};
    const V3 lit = Mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * (sp * (0.4 + 0.5));
    struct Case {
        float width, blur;
        double alpha;
    };
    // Width 1 and inset 0.35: half width 0.19 around the large-blur value 0.57.
    const double edgeW = 1.0 - 0.18 / 0.19;
    const std::vector<Case> cases = {
        {1.0f, 0.57f, 1.0},
        {1.0f, 0.75f, Smoothstep(0.0, 0.15, edgeW)},
        {1.0f, 0.39f, Smoothstep(0.0, 0.15, edgeW)},
        {1.0f, 0.77f, 0.0},
        {1.0f, 0.37f, 0.0},
        {0.001f, 0.57f, 0.0},
    };
    for (const Case& c : cases) {
        probe->SetFloat("width", c.width);
        probe->SetTexture("maskField", 1, FloatImage::Filled(kFieldW, kFieldH, {1, 1, c.blur, 0.5f}));
        const FloatImage out = Draw(*probe, 1, 1);
        ASSERT_EQ(out.width, 1);
        const Rgba expected = {float(lit.x * c.alpha), float(lit.y * c.alpha), float(lit.z * c.alpha), float(c.alpha)};
        ExpectRgbaNear(out.At(0, 0), expected, 1e-4f,
                       "width " + std::to_string(c.width) + ", large blur " + std::to_string(c.blur));
    }
}

constexpr char kStudioProbe[] = R"(
uniform vec4 effect;
uniform vec4 studio;  // relief, edge, shadow
vec4 probe(ivec2 cell) {
    vec2 p = (vec2(cell) + 0.5) / 4.0 * 0.6 + 0.2;
    return make3DPM(effect, p, studio.x, studio.y, studio.z);
}
)";

class Make3DPMTest : public CommonLibraryTest {
protected:
    std::unique_ptr<GlslProbe> StudioProbe(const Rgba& field, const Rgba& effect, float relief, float edge,
                                           float shadow) {
        auto probe = Probe(kStudioProbe);
        if (!probe) return probe;
        probe->SetTexture("maskField", 1, FloatImage::Filled(kFieldW, kFieldH, field));
        probe->SetTexture("physField", 5, FloatImage::Filled(4, 4, {0, 0, 0, 0}));
        probe->SetTexture("inputTexture", 0, FloatImage::Filled(4, 4, {0, 0, 0, 0}));
        probe->SetVec4("effect", effect);
        probe->SetVec4("studio", {relief, edge, shadow, 0});
        return probe;
    }

    // make3DPM inside a keyed field (edge 0, so no tube), the body moving at the given velocity.
    Rgba Relit(const Rgba& effect, const FloatImage& field, float relief, float shadow, const Rgba& bodyVelocity) {
        auto probe = StudioProbe({0, 0, 0, 0}, effect, relief, 0.0f, shadow);
        if (!probe) return {-1, -1, -1, -1};
        probe->SetTexture("maskField", 1, field);
        probe->SetTexture("physField", 5, FloatImage::Filled(4, 4, bodyVelocity));
        const FloatImage out = Draw(*probe, 4, 4);
        return out.width == 4 ? out.At(1, 1) : Rgba{-1, -1, -1, -1};
    }
};

TEST_F(Make3DPMTest, FarFromTheFigureStaysTransparentBlack) {
    auto probe = StudioProbe({0, 0, 0, 0}, {0, 0, 0, 0}, 0.9f, 0.6f, 0.7f);
    ASSERT_TRUE(probe);
    const FloatImage out = Draw(*probe, 4, 4);
    ASSERT_EQ(out.width, 4);
    for (float v : out.rgba) EXPECT_EQ(v, 0.0f);
}

TEST_F(Make3DPMTest, ShadowsAreBlackAndAtMost90Percent) {
    struct Case {
        float blur, shadow;
        double alpha;
    };
    // Flat large blurs keep the tube away (it needs a value near 0.57); the shadow reads the
    // same value at both offsets.
    const std::vector<Case> cases = {
        {0.3f, 0.7f, (0.55 * Smoothstep(0.05, 0.55, 0.3) + 0.35 * Smoothstep(0.3, 0.6, 0.3)) * 0.7},
        {0.95f, 0.5f, 0.9 * 0.5},
        {1.0f, 2.0f, 0.9},
    };
    for (const Case& c : cases) {
        auto probe = StudioProbe({0, 0, c.blur, 0}, {0, 0, 0, 0}, 0.9f, 0.6f, c.shadow);
        ASSERT_TRUE(probe);
        const FloatImage out = Draw(*probe, 4, 4);
        ASSERT_EQ(out.width, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                ExpectRgbaNear(out.At(x, y), {0, 0, 0, float(c.alpha)}, 1e-4f, "large blur " + std::to_string(c.blur));
            }
        }
    }
}

TEST_F(Make3DPMTest, RelightsAFlatFigureAsWorkedOut) {
    const FloatImage flat = FloatImage::Filled(kFieldW, kFieldH, {1, 1, 1, 0.5f});
    // Worked once outside this program from the relighting's steps: with N = (0, 0, 1) the key light gives
    // 0.62 / 0.9664, the fill 0.8 / 0.9899, the wrapped rim and fresnel 0; then the tone map and the
    // saturation push.
    const Rgba opaque = {0.51095f, 0.37452f, 0.20625f, 1.0f};
    ExpectRgbaNear(Relit({0.3f, 0.2f, 0.1f, 1.0f}, flat, 0.9f, 0.7f, {0, 0, 0, 0}), opaque, 1e-4f,
                   "opaque");
    // Half covered: the same straight colour, premultiplied by 0.5, over the shadow beneath: the large blur 1
    // gives sh = 0.55 + 0.35, times the shadow 0.7, times (1 - 0.5) twice (the shadow's own and over's).
    ExpectRgbaNear(Relit({0.15f, 0.1f, 0.05f, 0.5f}, flat, 0.9f, 0.7f, {0, 0, 0, 0}),
                   {opaque[0] * 0.5f, opaque[1] * 0.5f, opaque[2] * 0.5f, 0.5f + 0.9f * 0.7f * 0.5f * 0.5f}, 1e-4f,
                   "half covered");
    // Relief 0: the colour as it came, whatever the lights.
    ExpectRgbaNear(Relit({0.3f, 0.2f, 0.1f, 1.0f}, flat, 0.0f, 0.7f, {0, 0, 0, 0}), {0.3f, 0.2f, 0.1f, 1.0f},
                   1e-5f, "relief 0");
}

// The key light comes from the upper left, (-0.45, 0.62, 0.62); a body moving right turns it towards
// the left, one moving up turns it downwards. Slopes of the small blur: the surface faces away from its rise.
TEST_F(Make3DPMTest, KeyLightFacesTheUpperLeftAndTurnsWithTheBody) {
    const Rgba effect = {0.3f, 0.2f, 0.1f, 1.0f};
    constexpr float kRise = 0.2f;
    const FloatImage facingLeft = TiltedField(1, kRise, 0, 0, 0), facingRight = TiltedField(1, -kRise, 0, 0, 0);
    const FloatImage facingUp = TiltedField(1, 0, -kRise, 0, 0), facingDown = TiltedField(1, 0, kRise, 0, 0);
    const Rgba still = {0, 0, 0, 0}, movingRight = {0.5f, 0, 0, 0}, movingUp = {0, 0.4f, 0, 0};
    struct Case {
        const char* what;
        const FloatImage& brighter;
        Rgba brighterBody;
        const FloatImage& darker;
        Rgba darkerBody;
    };
    const std::vector<Case> cases = {
        {"the left slope over its mirror", facingLeft, still, facingRight, still},
        {"the upper slope over its mirror", facingUp, still, facingDown, still},
        {"the left slope, moving right over still", facingLeft, movingRight, facingLeft, still},
        {"the right slope, still over moving right", facingRight, still, facingRight, movingRight},
        {"the lower slope, moving up over still", facingDown, movingUp, facingDown, still},
    };
    for (const Case& k : cases) {
        const Rgba bright = Relit(effect, k.brighter, 0.9f, 0.7f, k.brighterBody);
        const Rgba dark = Relit(effect, k.darker, 0.9f, 0.7f, k.darkerBody);
        for (size_t c = 0; c < 3; ++c) EXPECT_GT(bright[c], dark[c] + 0.005f) << k.what << ", channel " << c;
    }
}

// On the tube's iso-line the tube takes the effect's colour where the effect covers the pixel,
// else the picture's, else grey.
TEST_F(Make3DPMTest, TubeTakesTheEffectsOrThePicturesColour) {
    struct Case {
        const char* what;
        Rgba effect, picture;
    };
    const std::vector<Case> cases = {
        {"transparent effect over a red picture", {0, 0, 0, 0}, {0.8f, 0, 0, 0.8f}},
        {"transparent effect over nothing", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"blue effect over a red picture", {0, 0, 0.8f, 0.8f}, {0.8f, 0, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        auto probe = StudioProbe({1, 1, 0.57f, 0.5f}, c.effect, 0.9f, 1.0f, 0.7f);
        ASSERT_TRUE(probe);
        probe->SetTexture("inputTexture", 0, FloatImage::Filled(4, 4, c.picture));
        const FloatImage out = Draw(*probe, 4, 4);
        ASSERT_EQ(out.width, 4);
        const Rgba px = out.At(1, 2);
        EXPECT_GT(px[3], 0.2f) << c.what;
        if (c.effect[3] > 0.25f) {
            EXPECT_GT(px[2], px[0] + 0.1f) << c.what;
        } else if (c.picture[3] > 0.0f) {
            EXPECT_GT(px[0], px[1] + 0.1f) << c.what;
            EXPECT_NEAR(px[1], px[2], 1e-5f) << c.what;
        } else {
            EXPECT_NEAR(px[0], px[1], 1e-5f) << c.what;
            EXPECT_NEAR(px[1], px[2], 1e-5f) << c.what;
        }
    }
}

TEST_F(CommonLibraryTest, BrandScreenPlacesTheLogoOnlyWhenAsked) {
    auto probe = Probe(R"(
uniform vec4 points[4];
vec4 probe(ivec2 cell) { return brandScreen(vec4(0.1, 0.2, 0.3, 0.5), points[cell.x].xy); }
)");
    ASSERT_TRUE(probe);
    probe->SetTexture("brandLogo", 14, FloatImage::Filled(2, 2, {0.8f, 0.6f, 0.4f, 0.8f}));
    const Rgba c = {0.1f, 0.2f, 0.3f, 0.5f};
    // Logo at opacity 0.5 over c: (0.4, 0.3, 0.2, 0.4) + c x 0.6.
    const Rgba logo = {0.46f, 0.42f, 0.38f, 0.7f};
    struct Case {
        const char* what;
        Rgba info, pos;
        std::vector<Rgba> points;
        std::vector<bool> covered;
    };
    // Target 200 x 100: the 0.16-high square logo in P space, aspect 2.
    const std::vector<Case> cases = {
        {"no brand kit", {0, 0, 0, 0}, {0, 0, 0, 0}, {{0.5f, 0.5f, 0, 0}, {0.05f, 0.85f, 0, 0}}, {false, false}},
        {"logo placed beside text only", {1, 1, 1, 0.5f}, {0, 0, 1, 64}, {{0.5f, 0.5f, 0, 0}}, {false}},
        {"centred", {1, 1, 6, 0.5f}, {0, 0, 1, 64}, {{0.5f, 0.5f, 0, 0}, {0.05f, 0.05f, 0, 0}}, {true, false}},
        {"top left", {1, 1, 2, 0.5f}, {0, 0, 1, 64}, {{0.05f, 0.85f, 0, 0}, {0.5f, 0.5f, 0, 0}}, {true, false}},
        {"bottom right", {1, 1, 5, 0.5f}, {0, 0, 1, 64}, {{0.935f, 0.12f, 0, 0}, {0.05f, 0.12f, 0, 0}}, {true, false}},
        {"centred, offset right by 0.1 screen", {1, 1, 6, 0.5f}, {0.1f, 0, 1, 64},
         {{0.6f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}}, {true, false}},
    };
    for (const Case& k : cases) {
        probe->SetVec4("brandLogoInfo", k.info);
        probe->SetVec4("brandLogoPos", k.pos);
        probe->SetVec4Array("points", k.points);
        const FloatImage out = Draw(*probe, static_cast<int>(k.points.size()), 1);
        ASSERT_EQ(out.width, static_cast<int>(k.points.size()));
        for (size_t i = 0; i < k.points.size(); ++i) {
            ExpectRgbaNear(out.At(static_cast<int>(i), 0), k.covered[i] ? logo : c, 1e-5f,
                           std::string(k.what) + ", point " + std::to_string(i));
        }
    }
    // The logo's first row is its top: the upper half of the box shows row 0.
    probe->SetTexture("brandLogo", 14, Sampled(1, 2, [](float, float v) {
                          return v < 0.5f ? Rgba{0.8f, 0, 0, 0.8f} : Rgba{0, 0, 0.6f, 0.6f};
                      }));
    probe->SetVec4("brandLogoInfo", {1, 1, 6, 0.5f});
    probe->SetVec4("brandLogoPos", {0, 0, 1, 64});
    probe->SetVec4Array("points", {{0.5f, 0.56f, 0, 0}, {0.5f, 0.44f, 0, 0}});
    const FloatImage out = Draw(*probe, 2, 1);
    ASSERT_EQ(out.width, 2);
    ExpectRgbaNear(out.At(0, 0), {0.46f, 0.12f, 0.18f, 0.7f}, 1e-5f, "upper half of the logo");
    ExpectRgbaNear(out.At(1, 0), {0.07f, 0.14f, 0.51f, 0.65f}, 1e-5f, "lower half of the logo");
}

TEST_F(CommonLibraryTest, BrandTextAlignsAndEmboldens) {
    auto probe = Probe(R"(
vec4 probe(ivec2 cell) {
    switch (cell.x) {
    case 0: return vec4(brandL(0, vec2(0.5, 0.5), vec2(0.0), 1.0), brandL(0, vec2(1.5, 0.5), vec2(0.0), 1.0),
                        brandL(0, vec2(2.5, 0.5), vec2(0.0), 1.0), brandL(0, vec2(0.5, 1.2), vec2(0.0), 1.0));
    case 1: return vec4(brandW(0), brandW(1), brandR(0, vec2(-0.5, 0.5), vec2(0.0), 1.0),
                        brandC(0, vec2(0.5, 0.5), vec2(0.0), 1.0));
    case 2: return vec4(brandL(0, vec2(-0.05, 0.5), vec2(0.0), 1.0), brandLB(0, vec2(-0.05, 0.5), vec2(0.0), 1.0, 1.0),
                        brandR(0, vec2(0.05, 0.5), vec2(0.0), 1.0), brandRB(0, vec2(0.05, 0.5), vec2(0.0), 1.0, 1.0));
    default: return vec4(brandText(0, vec2(0.75, 0.75), vec2(0.0, 0.5), 0.5), brandInk(0, vec2(0.5)),
                         brandLB(0, vec2(-0.05, 0.5), vec2(0.0), 1.0, 0.0), 0.0);
    }
}
)");
    ASSERT_TRUE(probe);
    // One line, 2 line-heights wide, filling the texture: left half coverage 0.25, right 0.75.
    probe->SetTexture("brandTex", 13, Row({{0.25f, 0, 0, 1}, {0.75f, 0, 0, 1}}));
    probe->SetVec4Array("brandRow", {{1.0f, 1.0f, 0.0f, 2.0f}});
    probe->SetInt("brandLines", 1);
    FloatImage out = Draw(*probe, 4, 1);
    ASSERT_EQ(out.width, 4);
    ExpectRgbaNear(out.At(0, 0), {0.25f, 0.75f, 0.0f, 0.0f}, 1e-5f, "left-aligned, clipped to the line");
    ExpectRgbaNear(out.At(1, 0), {2.0f, 0.0f, 0.75f, 0.75f}, 1e-5f, "widths; right and centre alignment");
    ExpectRgbaNear(out.At(2, 0), {0.0f, 0.25f, 0.0f, 0.75f}, 1e-5f, "bold reaches left for L, right for R");
    ExpectRgbaNear(out.At(3, 0), {0.75f, 0.25f, 0.0f, 0.0f}, 1e-5f, "text height scaling; no bold at 0");
    // Without lines every row is empty.
    probe->SetInt("brandLines", 0);
    out = Draw(*probe, 4, 1);
    ASSERT_EQ(out.width, 4);
    for (float v : out.rgba) EXPECT_EQ(v, 0.0f);
}

// The guarded built-ins at the inputs they guard against; `zero` keeps the compiler from folding.
TEST_F(CommonLibraryTest, GuardedMathAtItsGuards) {
    auto probe = Probe(R"(
uniform float zero;
vec4 probe(ivec2 cell) {
    if (cell.x == 0) return vec4(fxPow(zero, 0.5), fxSqrt(-4.0 + zero), fxLog(zero), fxLog2(zero));
    if (cell.x == 1) return vec4(fxAtan(zero, zero), fxAtan(1.0 + zero, zero), fxNormalize(vec3(zero)).z,
                                 length(fxNormalize(vec2(zero))) + length(fxNormalize(vec4(zero))));
    if (cell.x == 2) return vec4(fxSmoothstep(0.5, 0.5, 0.4 + zero), fxSmoothstep(0.5, 0.5, 0.5 + zero),
                                 fxSmoothstep(0.2, 0.4, 0.3 + zero), fxSmoothstep(0.4, 0.2, 0.35 + zero));
    return vec4(fxSmoothstep(0.2, 0.4, vec3(0.1, 0.3, 0.5) + zero), fxNormalize(vec2(3.0 + zero, 4.0)).y);
}
)");
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->SetFloat("zero", 0.0f));
    const FloatImage out = Draw(*probe, 4, 1);
    // pow and log clamp their argument to 1e-30, sqrt to 0; a vanishing vector normalises to zero,
    // or to +z in 3D; equal smoothstep edges give a step; reversed edges run backwards.
    ExpectRgbaNear(out.At(0, 0), {1e-15f, 0.0f, -69.07755f, -99.65784f}, 1e-4f, "pow, sqrt, log, log2");
    ExpectRgbaNear(out.At(1, 0), {0.0f, 1.5707964f, 1.0f, 0.0f}, 1e-5f, "atan, normalize");
    const float reversed = 0.25f * 0.25f * (3.0f - 2.0f * 0.25f);
    ExpectRgbaNear(out.At(2, 0), {0.0f, 1.0f, 0.5f, reversed}, 1e-5f, "smoothstep edges");
    ExpectRgbaNear(out.At(3, 0), {0.0f, 0.5f, 1.0f, 0.8f}, 1e-5f, "vector smoothstep, normalize");
}

}  // namespace

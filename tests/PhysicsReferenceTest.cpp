// The body physics step against its first form (kPhysicsReferenceFS, which filtered the mask signal at
// every window point of every texel) on hand-made fields: the two may differ only by float rounding,
// since they share the window, its weights, the solve, the clamps and the outputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffgl/MultiTargetFramebuffer.h"
#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "kPhysicsReferenceFS.h"
#include "kQuadVS.h"
#include "pipeline/BodyPhysics.h"
#include "tests/support/HostFixture.h"
#include "tests/support/TargetPixels.h"

namespace {

using qzhost::FloatImage;

constexpr int kW = 96;
constexpr int kH = 64;

// Position of a half float among all half floats, so two values' distance counts half-float steps.
// Every value read here came out of a half-float target, so the conversion is exact.
int HalfOrdinal(float v) {
    const float a = std::fabs(v);
    int bits = 0;
    if (a < std::ldexp(1.0f, -14)) {
        bits = static_cast<int>(std::lround(a / std::ldexp(1.0f, -24)));
    } else {
        int e = 0;
        std::frexp(a, &e);
        const int exponent = e - 1;
        const int mantissa = static_cast<int>(std::lround((a / std::ldexp(1.0f, exponent) - 1.0f) * 1024.0f));
        bits = ((exponent + 15) << 10) + mantissa;
    }
    return v < 0 ? -bits : bits;
}

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Small-blur mask (g) and luma (a) as functions of the texel position; r and b are not read.
using Signal = std::function<std::array<float, 2>(float x, float y)>;

FloatImage FieldOf(const Signal& s) {
    FloatImage f = FloatImage::Filled(kW, kH, {0, 0, 0, 0});
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto v = s(static_cast<float>(x), static_cast<float>(y));
            f.Pixel(x, y)[1] = v[0];
            f.Pixel(x, y)[3] = v[1];
        }
    }
    return f;
}

Signal Disc(float cx, float cy, float radius) {
    return [=](float x, float y) {
        const float m = 1.0f - Smoothstep(radius - 3.0f, radius + 3.0f, std::hypot(x - cx, y - cy));
        return std::array<float, 2>{m, 0.2f + 0.5f * m};
    };
}

// Smooth value noise over the whole field, edges included, shifted by (dx, dy) texels.
Signal Noise(float dx, float dy) {
    return [=](float x, float y) {
        const auto lattice = [](int i, int j) {
            uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u;
            h = (h ^ (h >> 13)) * 1274126177u;
            return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.0f;
        };
        const float u = (x - dx) / 6.0f + 20.0f, v = (y - dy) / 6.0f + 20.0f;
        const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
        const float fu = Smoothstep(0.0f, 1.0f, u - i), fv = Smoothstep(0.0f, 1.0f, v - j);
        const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * fu;
        const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * fu;
        const float n = top + (bottom - top) * fv;
        return std::array<float, 2>{n, 1.0f - 0.6f * n};
    };
}

// The previous frame's state: the auxiliary member records the previous signal; both members carry
// a velocity and a spring in motion, so every term of the step contributes.
void PreviousState(const Signal& previous, FloatImage* field, FloatImage* aux) {
    *field = FloatImage::Filled(kW, kH, {0, 0, 0, 0});
    *aux = FloatImage::Filled(kW, kH, {0, 0, 0, 0});
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto s = previous(static_cast<float>(x), static_cast<float>(y));
            const float wave = std::sin(0.13f * x + 0.07f * y);
            const float f[4] = {0.8f * wave, -0.5f * wave, 0.03f * wave, -0.02f * wave};
            const float a[4] = {0.4f * wave, 0.3f * wave, s[0], s[1]};
            std::copy_n(f, 4, field->Pixel(x, y));
            std::copy_n(a, 4, aux->Pixel(x, y));
        }
    }
}

using qztest::Read;
using qztest::Upload;

struct Outputs {
    FloatImage aux;
    FloatImage field;
};

class PhysicsAgainstReference : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quad_.Initialise());
        ASSERT_TRUE(physics_.CompilePrograms(false));
        ASSERT_TRUE(reference_.Compile(kQuadVS, kPhysicsReferenceFS));
        ASSERT_TRUE(refAux_.Create(kW, kH, GL_RGBA16F));
        ASSERT_TRUE(refField_.Create(kW, kH, GL_RGBA16F));
        ASSERT_TRUE(refStep_.Create({refAux_.texture, refField_.texture}));
    }
    void TearDown() override {
        refStep_.Release();
        refAux_.Release();
        refField_.Release();
        reference_.FreeGLResources();
        physics_.ReleasePrograms();
        physics_.ReleaseTargets();
        quad_.Release();
        GlTest::TearDown();
    }

    // One warm step of the shipped pass and of the reference program from the same state.
    void Step(const Signal& now, const Signal& previous, float dt, Outputs* shipped, Outputs* ref) {
        FloatImage field, aux;
        PreviousState(previous, &field, &aux);
        ASSERT_TRUE(physics_.CreateTargets(kW, kH, false));
        physics_.warmUp.count = 0;
        Upload(physics_.field.Newest(), field);
        Upload(physics_.aux.Newest(), aux);
        const auto mask = qzhost::HostTexture::FromFloats(FieldOf(now), GL_RGBA16F);
        const GLuint previousField = physics_.field.Newest().texture;
        const GLuint previousAux = physics_.aux.Newest().texture;

        qz::RunPassInto(reference_, refStep_.fbo, kW, kH,
                        {{"fieldTex", mask.Name()}, {"physTex", previousField}, {"physVTex", previousAux}},
                        quad_, [&](ffglex::FFGLShader& p) {
                            p.Set("fieldTexel", 1.0f / kW, 1.0f / kH);
                            p.Set("dt", dt);
                            p.Set("warm", 1.0f);
                            p.Set("inertia", 1.0f);
                        });
        physics_.Run({mask.Name(), dt, 1.0f}, quad_);
        *shipped = {Read(physics_.aux.Newest()), Read(physics_.field.Newest())};
        *ref = {Read(refAux_), Read(refField_)};
    }

    ffglex::ScreenQuad quad_;
    qz::BodyPhysics physics_;
    ffglex::FFGLShader reference_;
    ffglex::RenderTarget refAux_, refField_;
    ffglex::MultiTargetFramebuffer refStep_;
};

TEST_F(PhysicsAgainstReference, DiffersOnlyByRounding) {
    struct Case {
        const char* what;
        Signal now;
        Signal previous;
        float dt;
        // The largest body velocity must reach this, so the flow is really exercised; the velocity takes
        // 0.6 of the flow estimate, so 2.5 uv/s needs an estimate at its 4 uv/s clamp.
        float minSpeed;
    };
    const Case cases[] = {
        {"disc moving 3 texels right and 2 down", Disc(50, 33, 14), Disc(47, 31, 14), 1.0f / 60.0f, 0.5f},
        {"noise shifted by (2, -1) texels", Noise(2, -1), Noise(0, 0), 1.0f / 60.0f, 0.5f},
        {"still noise", Noise(0, 0), Noise(0, 0), 1.0f / 60.0f, 0.0f},
        {"disc moving fast, near the flow clamp", Disc(40, 30, 10), Disc(38.5f, 29, 10), 1.0f / 240.0f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outputs shipped, ref;
        Step(c.now, c.previous, c.dt, &shipped, &ref);
        if (HasFatalFailure()) return;
        size_t values = 0, within = 0;
        float worstVelocity = 0, worstDisplacement = 0, fastest = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int k = 0; k < 4; ++k) {
                    const float pairs[2][2] = {{shipped.aux.Pixel(x, y)[k], ref.aux.Pixel(x, y)[k]},
                                               {shipped.field.Pixel(x, y)[k], ref.field.Pixel(x, y)[k]}};
                    for (const auto& p : pairs) {
                        ++values;
                        if (std::abs(HalfOrdinal(p[0]) - HalfOrdinal(p[1])) <= 4) ++within;
                    }
                    const float diff = std::fabs(pairs[1][0] - pairs[1][1]);
                    (k < 2 ? worstVelocity : worstDisplacement) =
                        std::max(k < 2 ? worstVelocity : worstDisplacement, diff);
                    if (k < 2) fastest = std::max(fastest, std::fabs(pairs[1][1]));
                }
            }
        }
        EXPECT_GE(static_cast<double>(within), 0.999 * static_cast<double>(values))
            << values - within << " of " << values << " values more than 4 half-float steps off";
        EXPECT_LE(worstVelocity, 0.02f) << "body velocity, uv/s";
        EXPECT_LE(worstDisplacement, 0.001f) << "displacement, uv";
        EXPECT_GE(fastest, c.minSpeed) << "largest body velocity of the reference, uv/s";
    }
}

}  // namespace

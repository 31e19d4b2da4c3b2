// The mask field passes on a real context: tap, both blurs and the temporal smoothing, run exactly as
// the pipeline runs them on hand-made input pictures, with the field read back as floats.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kQuadVS.h"
#include "pipeline/MaskField.h"
#include "tests/support/HostFixture.h"

namespace {

constexpr int kFieldW = 64;
constexpr int kFieldH = 8;
constexpr float k60Fps = 1.0f / 60.0f;
// The field is half floats.
constexpr float kTolerance = 2e-3f;

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// One channel of the smoothing pass, warm.
float Smoothed(float previous, float current, float amin) {
    const float a = std::clamp(amin + Smoothstep(0.06f, 0.35f, std::fabs(current - previous)), 0.0f, 1.0f);
    return previous + (current - previous) * a;
}

// Input pictures are premultiplied, as a host hands them over.
std::array<float, 4> Premultiplied(float r, float g, float b, float alpha) {
    return {r * alpha, g * alpha, b * alpha, alpha};
}

qzhost::HostTexture UniformPicture(const std::array<float, 4>& premultiplied) {
    return qzhost::HostTexture::FromFloats(qzhost::FloatImage::Filled(kFieldW, kFieldH, premultiplied));
}

// A grey picture of straight value 0.5 and the given alpha: mask r = alpha and luma a = alpha / 2 in
// alpha mode, so one picture steps two channels by different amounts.
qzhost::HostTexture GreyPicture(float alpha) { return UniformPicture(Premultiplied(0.5f, 0.5f, 0.5f, alpha)); }

class MaskFieldTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quad_.Initialise());
        ASSERT_TRUE(mask_.CompilePrograms());
        ASSERT_TRUE(mask_.CreateTargets(kFieldW, kFieldH));
    }

    void TearDown() override {
        mask_.ReleaseTargets();
        mask_.ReleasePrograms();
        quad_.Release();
        GlTest::TearDown();
    }

    static qz::MaskFieldInputs Inputs(float maskMode, float edgeSmooth = 0.8f, float frameDt = k60Fps,
                                      float lumaKey = 0.12f) {
        return {0, 1.0f, 1.0f, maskMode, lumaKey, edgeSmooth, frameDt};
    }

    // One frame of the four passes; the newest field member read back.
    qzhost::FloatImage Frame(const qzhost::HostTexture& input, qz::MaskFieldInputs in) {
        const ffabi::TextureRecord& record = input.Record();
        in.inputTexture = input.Name();
        in.maxU = float(record.width) / float(record.hardwareWidth);
        in.maxV = float(record.height) / float(record.hardwareHeight);
        mask_.Run(in, quad_);
        EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
        return Read(mask_.field.Newest());
    }

    static qzhost::FloatImage Read(const ffglex::RenderTarget& target) {
        qzhost::HostFramebuffer copy(target.width, target.height, GL_RGBA16F);
        glCopyImageSubData(target.texture, GL_TEXTURE_2D, 0, 0, 0, 0, copy.ColourTexture(), GL_TEXTURE_2D, 0, 0, 0,
                           0, target.width, target.height, 1);
        return copy.ReadFloats();
    }

    // Every texel equals the expected value in all four channels.
    static void ExpectEverywhere(const qzhost::FloatImage& field, const std::array<float, 4>& expected) {
        for (int y = 0; y < field.height; ++y)
            for (int x = 0; x < field.width; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(field.At(x, y)[c], expected[c], kTolerance)
                        << "channel " << c << " at " << x << "," << y;
    }

    // Fresh targets whose both members hold the given field, and two cold frames ahead.
    void RestartWith(const std::array<float, 4>& field) {
        ASSERT_TRUE(mask_.CreateTargets(kFieldW, kFieldH));
        mask_.field.member[0].Clear(field[0], field[1], field[2], field[3]);
        mask_.field.member[1].Clear(field[0], field[1], field[2], field[3]);
    }

    ffglex::ScreenQuad quad_;
    qz::MaskField mask_;
};

TEST_F(MaskFieldTest, TapOfAUniformPictureInEachMode) {
    const struct {
        const char* what;
        std::array<float, 4> picture;  // premultiplied
        float maskMode, lumaKey;
        float mask, luma;
    } cases[] = {
        {"whole frame, opaque colour", Premultiplied(0.5f, 0.25f, 1.0f, 1.0f), 2.0f, 0.12f, 1.0f, 0.41025f},
        {"whole frame, transparent", {0, 0, 0, 0}, 2.0f, 0.12f, 1.0f, 0.0f},
        {"whole frame, half alpha", Premultiplied(0.8f, 0.8f, 0.8f, 0.5f), 2.0f, 0.12f, 1.0f, 0.4f},
        {"alpha, opaque colour", Premultiplied(0.5f, 0.25f, 1.0f, 1.0f), 0.0f, 0.12f, 1.0f, 0.41025f},
        {"alpha, transparent", {0, 0, 0, 0}, 0.0f, 0.12f, 0.0f, 0.0f},
        {"alpha, half alpha", Premultiplied(0.8f, 0.8f, 0.8f, 0.5f), 0.0f, 0.12f, 0.5f, 0.4f},
        {"luma key, luma 0.05", Premultiplied(0.05f, 0.05f, 0.05f, 1.0f), 1.0f, 0.12f, 0.0f, 0.05f},
        {"luma key, luma 0.08", Premultiplied(0.08f, 0.08f, 0.08f, 1.0f), 1.0f, 0.12f, 0.0f, 0.08f},
        {"luma key, luma 0.10", Premultiplied(0.1f, 0.1f, 0.1f, 1.0f), 1.0f, 0.12f, 0.15625f, 0.1f},
        {"luma key, luma at the key", Premultiplied(0.12f, 0.12f, 0.12f, 1.0f), 1.0f, 0.12f, 0.5f, 0.12f},
        {"luma key, luma 0.16", Premultiplied(0.16f, 0.16f, 0.16f, 1.0f), 1.0f, 0.12f, 1.0f, 0.16f},
        {"luma key, luma 0.9", Premultiplied(0.9f, 0.9f, 0.9f, 1.0f), 1.0f, 0.12f, 1.0f, 0.9f},
        {"luma key, colour at the key", Premultiplied(0.12f / 0.299f, 0.0f, 0.0f, 1.0f), 1.0f, 0.12f, 0.5f, 0.12f},
        {"luma key reads straight colour", Premultiplied(0.5f, 0.5f, 0.5f, 0.5f), 1.0f, 0.12f, 1.0f, 0.25f},
        {"luma key, white at alpha 1e-4", Premultiplied(1, 1, 1, 1e-4f), 1.0f, 0.12f, 0.0f, 0.0f},
        {"luma key, white at alpha 5e-5", Premultiplied(1, 1, 1, 5e-5f), 1.0f, 0.12f, 0.0f, 0.0f},
        {"luma key 0, opaque black", Premultiplied(0, 0, 0, 1), 1.0f, 0.0f, 0.5f, 0.0f},
        {"luma key 0, black at alpha 5e-5", Premultiplied(0, 0, 0, 5e-5f), 1.0f, 0.0f, 0.0f, 0.0f},
        {"luma key 0, transparent", {0, 0, 0, 0}, 1.0f, 0.0f, 0.0f, 0.0f},
        {"luma key 0.5, luma at the key", Premultiplied(0.5f, 0.5f, 0.5f, 1.0f), 1.0f, 0.5f, 0.5f, 0.5f},
        {"mode 0.6 rounds to luma key", Premultiplied(0.05f, 0.05f, 0.05f, 1.0f), 0.6f, 0.12f, 0.0f, 0.05f},
        {"mode 1.4 rounds to luma key", Premultiplied(0.05f, 0.05f, 0.05f, 1.0f), 1.4f, 0.12f, 0.0f, 0.05f},
        {"mode 1.6 rounds to whole frame", Premultiplied(0.05f, 0.05f, 0.05f, 0.5f), 1.6f, 0.12f, 1.0f, 0.025f},
        {"mode 3 acts as alpha", Premultiplied(0.05f, 0.05f, 0.05f, 0.5f), 3.0f, 0.12f, 0.5f, 0.025f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mask_.CreateTargets(kFieldW, kFieldH));
        const qzhost::FloatImage field = Frame(UniformPicture(c.picture), Inputs(c.maskMode, 0.8f, k60Fps, c.lumaKey));
        // A uniform mask blurs to itself, so g and b repeat r.
        ExpectEverywhere(field, {c.mask, c.mask, c.mask, c.luma});
    }
}

// The picture is twice the field grid, so the four taps of a field texel land on the centres of four
// picture texels. A white rectangle at the bottom left ends inside field column kX and row kY.
TEST_F(MaskFieldTest, TapsAverageFourSamplesInsideTheHostsPicture) {
    constexpr int kX = 20;
    constexpr int kY = 3;
    qzhost::FloatImage picture = qzhost::FloatImage::Filled(2 * kFieldW, 2 * kFieldH, {0, 0, 0, 0});
    for (int y = 0; y <= 2 * kY; ++y)
        for (int x = 0; x <= 2 * kX; ++x) std::copy_n(Premultiplied(1, 1, 1, 1).data(), 4, picture.Pixel(x, y));

    const struct {
        const char* what;
        uint32_t hardwareWidth, hardwareHeight;
    } textures[] = {{"picture fills the texture", 0, 0}, {"picture in a larger texture", 4 * kFieldW, 4 * kFieldH}};
    const struct {
        int x, y;
        float mask;
    } texels[] = {{kX - 1, kY - 1, 1.0f}, {kX, kY - 1, 0.5f}, {kX - 1, kY, 0.5f}, {kX, kY, 0.25f},
                  {kX + 1, 0, 0.0f},      {0, kY + 1, 0.0f},  {0, 0, 1.0f}};
    for (const auto& t : textures) {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(mask_.CreateTargets(kFieldW, kFieldH));
        const qzhost::HostTexture input = qzhost::HostTexture::FromFloats(picture, GL_RGBA32F, t.hardwareWidth,
                                                                          t.hardwareHeight);
        const qzhost::FloatImage field = Frame(input, Inputs(0.0f));
        for (const auto& texel : texels) {
            SCOPED_TRACE("field texel " + std::to_string(texel.x) + "," + std::to_string(texel.y));
            EXPECT_NEAR(field.At(texel.x, texel.y)[0], texel.mask, kTolerance);
            EXPECT_NEAR(field.At(texel.x, texel.y)[3], texel.mask, kTolerance) << "white: luma follows coverage";
        }
    }
}

// With a picture four times the grid, each tap falls between two picture texels on both axes, so
// the four taps of a field texel average its whole 4 x 4 block of the picture. In alpha mode the mask
// is then the block's mean alpha and the luma the mean luma of the premultiplied colour.
TEST_F(MaskFieldTest, FieldTexelIsTheMeanOfItsBlockOfThePicture) {
    qzhost::FloatImage picture = qzhost::FloatImage::Filled(4 * kFieldW, 4 * kFieldH, {0, 0, 0, 0});
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const float alpha = std::floor(next() * 5.0f) / 4.0f;
            const float r = next(), g = next(), b = next();
            std::copy_n(Premultiplied(r, g, b, alpha).data(), 4, picture.Pixel(x, y));
        }
    const qzhost::HostTexture input = qzhost::HostTexture::FromFloats(picture, GL_RGBA32F, 5 * kFieldW, 6 * kFieldH);

    const qzhost::FloatImage field = Frame(input, Inputs(0.0f));
    for (int fy = 0; fy < kFieldH; ++fy)
        for (int fx = 0; fx < kFieldW; ++fx) {
            float alpha = 0.0f, luma = 0.0f;
            for (int y = 4 * fy; y < 4 * fy + 4; ++y)
                for (int x = 4 * fx; x < 4 * fx + 4; ++x) {
                    const auto c = picture.At(x, y);
                    alpha += c[3] / 16.0f;
                    luma += (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) / 16.0f;
                }
            SCOPED_TRACE("field texel " + std::to_string(fx) + "," + std::to_string(fy));
            ASSERT_NEAR(field.At(fx, fy)[0], alpha, kTolerance);
            ASSERT_NEAR(field.At(fx, fy)[3], luma, kTolerance);
        }
}

// A mask edge running down the grid: g and b are the 9-tap (sigma 2) and 15-tap stride-3 (sigma 12)
// Gaussians of r across it, with the edge texels repeated beyond the border; along the edge nothing
// changes, so the vertical pass must give the horizontal result back.
TEST_F(MaskFieldTest, BlursAreGaussiansOfTheMaskWithClampedEdges) {
    constexpr int kEdge = 20;
    qzhost::FloatImage picture = qzhost::FloatImage::Filled(2 * kFieldW, 2 * kFieldH, {0, 0, 0, 0});
    for (int y = 0; y < 2 * kFieldH; ++y)
        for (int x = 0; x <= 2 * kEdge; ++x) std::copy_n(Premultiplied(1, 1, 1, 1).data(), 4, picture.Pixel(x, y));
    auto mask = [](int x) {
        x = std::clamp(x, 0, kFieldW - 1);
        return x < kEdge ? 1.0f : x == kEdge ? 0.5f : 0.0f;
    };
    auto gaussian = [&](int x, int reach, int stride, float twoSigmaSquared) {
        float sum = 0.0f, weights = 0.0f;
        for (int i = -reach; i <= reach; ++i) {
            const float w = std::exp(-float(i * i) / twoSigmaSquared);
            sum += w * mask(x + i * stride);
            weights += w;
        }
        return sum / weights;
    };

    const qzhost::FloatImage field = Frame(qzhost::HostTexture::FromFloats(picture), Inputs(0.0f));
    for (int y = 0; y < kFieldH; ++y)
        for (int x = 0; x < kFieldW; ++x) {
            SCOPED_TRACE("field texel " + std::to_string(x) + "," + std::to_string(y));
            const auto texel = field.At(x, y);
            ASSERT_NEAR(texel[0], mask(x), kTolerance);
            ASSERT_NEAR(texel[1], gaussian(x, 4, 1, 8.0f), kTolerance);
            ASSERT_NEAR(texel[2], gaussian(x, 7, 3, 32.0f), kTolerance);
        }
}

TEST(MaskSmoothingMinTest, NormalisedToSixtyFramesPerSecond) {
    const struct {
        float edgeSmooth, frameDt, amin;
    } cases[] = {
        {0.8f, k60Fps, 0.28f},         {0.8f, 1.0f / 30.0f, 0.4816f}, {1.0f, k60Fps, 0.1f},
        {1.0f, 1.0f / 30.0f, 0.19f},   {0.5f, k60Fps, 0.55f},         {0.0f, k60Fps, 1.0f},
        {0.001f, 1.0f / 30.0f, 1.0f},  {0.0f, 1.0f / 15.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Edge_Smooth " + std::to_string(c.edgeSmooth) + ", frameDt " + std::to_string(c.frameDt));
        EXPECT_NEAR(qz::MaskSmoothingMin(c.edgeSmooth, c.frameDt), c.amin, 1e-5f);
    }
}

// Two cold frames on the previous picture, then one warm frame on the current one. The mask (r, g, b)
// steps by the alpha difference, the luma (a) by half of it, each channel smoothed on its own.
TEST_F(MaskFieldTest, WholeMaskShortcutStoresWhatTheFullBlursStore) {
    // A whole mask is 1 at every texel, and so is every blur of it; the shortcut that reads only the
    // texel itself must store exactly the half floats the full blurs store, luma included, through the
    // smoothing of several frames.
    qz::MaskField full;
    full.shortcutWholeMask = false;
    ASSERT_TRUE(full.CompilePrograms());
    ASSERT_TRUE(full.CreateTargets(kFieldW, kFieldH));
    for (int frame = 0; frame < 4; ++frame) {
        qzhost::FloatImage picture = qzhost::FloatImage::Filled(2 * kFieldW, 2 * kFieldH, {0, 0, 0, 0});
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const float alpha = static_cast<float>((x * 3 + y * 7 + frame * 5) % 11) / 10.0f;
                const float level = static_cast<float>((x + frame * 9) % 17) / 16.0f;
                const auto c = Premultiplied(level, 1.0f - level, 0.3f, alpha);
                std::copy(c.begin(), c.end(), picture.Pixel(x, y));
            }
        }
        const auto input = qzhost::HostTexture::FromFloats(picture);
        const qzhost::FloatImage shortcut = Frame(input, Inputs(2.0f));
        full.Run({input.Name(), 1.0f, 1.0f, 2.0f, 0.12f, 0.8f, k60Fps}, quad_);
        const qzhost::FloatImage expected = Read(full.field.Newest());
        int different = 0, notWhole = 0;
        for (int y = 0; y < kFieldH; ++y) {
            for (int x = 0; x < kFieldW; ++x) {
                for (int c = 0; c < 4; ++c) different += shortcut.At(x, y)[c] != expected.At(x, y)[c];
                notWhole += expected.At(x, y)[1] != 1.0f || expected.At(x, y)[2] != 1.0f;
            }
        }
        EXPECT_EQ(different, 0) << "frame " << frame;
        EXPECT_EQ(notWhole, 0) << "frame " << frame << ": the full blurs of a whole mask";
    }
    full.ReleaseTargets();
    full.ReleasePrograms();
}

TEST_F(MaskFieldTest, WarmFrameLowPassesSmallStepsAndFollowsLargeOnes) {
    const struct {
        const char* what;
        float edgeSmooth, frameDt;
        float previous, current;
        float amin, mask;  // worked out by hand
    } cases[] = {
        {"Edge_Smooth 0 follows at once", 0.0f, k60Fps, 0.3f, 0.5f, 1.0f, 0.5f},
        {"Edge_Smooth 1, step 0.2", 1.0f, k60Fps, 0.3f, 0.5f, 0.1f, 0.41483f},
        {"Edge_Smooth 1, step -0.2", 1.0f, k60Fps, 0.7f, 0.5f, 0.1f, 0.58517f},
        {"Edge_Smooth 1, step 0.5 in full", 1.0f, k60Fps, 0.2f, 0.7f, 0.1f, 0.7f},
        {"Edge_Smooth 1, small step", 1.0f, k60Fps, 0.5f, 0.54f, 0.1f, 0.504f},
        {"Edge_Smooth 0.8 at 60 fps", 0.8f, k60Fps, 0.5f, 0.54f, 0.28f, 0.5112f},
        {"Edge_Smooth 0.8 at 30 fps", 0.8f, 1.0f / 30.0f, 0.5f, 0.54f, 0.4816f, 0.519264f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(mask_.CreateTargets(kFieldW, kFieldH));
        const qz::MaskFieldInputs in = Inputs(0.0f, c.edgeSmooth, c.frameDt);
        Frame(GreyPicture(c.previous), in);
        Frame(GreyPicture(c.previous), in);
        const qzhost::FloatImage field = Frame(GreyPicture(c.current), in);
        const float luma = Smoothed(0.5f * c.previous, 0.5f * c.current, c.amin);
        ExpectEverywhere(field, {c.mask, c.mask, c.mask, luma});
    }
}

// The targets hold a field close to the picture, so any blending in a cold frame would show.
TEST_F(MaskFieldTest, TwoColdFramesAfterCreationPassTheCurrentMask) {
    const std::array<float, 4> history = {0.5f, 0.5f, 0.5f, 0.25f};
    RestartWith(history);
    const qz::MaskFieldInputs in = Inputs(0.0f, 1.0f);
    ExpectEverywhere(Frame(GreyPicture(0.54f), in), {0.54f, 0.54f, 0.54f, 0.27f});
    ExpectEverywhere(Frame(GreyPicture(0.5f), in), {0.5f, 0.5f, 0.5f, 0.25f});
    ExpectEverywhere(Frame(GreyPicture(0.54f), in), {0.504f, 0.504f, 0.504f, 0.252f});

    // New targets arm the pass again.
    RestartWith(history);
    ExpectEverywhere(Frame(GreyPicture(0.54f), in), {0.54f, 0.54f, 0.54f, 0.27f});
    ExpectEverywhere(Frame(GreyPicture(0.5f), in), {0.5f, 0.5f, 0.5f, 0.25f});
}

}  // namespace

namespace {

// The field of a real photograph keyed by luma, written out for a person to look at: red the mask,
// green its small blur, blue its large blur.
TEST_F(MaskFieldTest, KeyedPhotographToPng) {
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    const int gridHeight = 480 * photo->height / photo->width;
    ASSERT_TRUE(mask_.CreateTargets(480, gridHeight));
    const auto input = qzhost::HostTexture::FromImage(*photo);
    const qzhost::FloatImage field = Frame(input, Inputs(1.0f, 0.8f, k60Fps, 0.35f));

    qzhost::FloatImage shown = field;
    size_t keyed = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            float* p = shown.Pixel(x, y);
            keyed += p[0] > 0.5f;
            p[3] = 1.0f;
        }
    }
    WriteOutputPng("mask-field-astronaut-luma-key", qzhost::ToRgba8(shown));
    const double share = static_cast<double>(keyed) / (shown.width * shown.height);
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.9);
}

}  // namespace

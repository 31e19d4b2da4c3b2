// The Zentrelle look as a host receives it: known pictures in, pixels out, through plugMain.
#include <algorithm>
#include <array>
#include <string>

#include "tests/support/HostFixture.h"
#include "tests/support/ImageCompare.h"

namespace {

using qztest::WorstDifference;

constexpr float kHalf = 3.0f;  // "50%"

qzhost::Image VerticalStep(int width, int height, int stepColumn) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = stepColumn; x < width; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

int MinChannel(const std::array<uint8_t, 4>& p) { return std::min({p[0], p[1], p[2]}); }

class ZentrelleLook : public HostFixture {
protected:
    qzhost::Image Render(void* instance, const qzhost::Image& picture) {
        auto input = qzhost::HostTexture::FromImage(picture);
        EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
        return HostTarget()->Read();
    }
    // Every pixel within tolerance of one colour.
    static void ExpectFlat(const qzhost::Image& out, std::array<int, 4> colour, int tolerance) {
        int worst = 0;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                const auto p = out.At(x, y);
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - colour[c]));
            }
        }
        EXPECT_LE(worst, tolerance);
    }
};

TEST_F(ZentrelleLook, FlatGreyBecomesDimmedGrey) {
    const qzhost::Image grey = qzhost::Image::Filled(64, 36, {128, 128, 128, 255});
    // 0.502 x (1 - 0.55) x 0.6 = 0.1355
    const std::array<int, 4> expected = {35, 35, 35, 255};
    void* full = Instantiate(64, 36);
    for (int frame = 0; frame < 3; ++frame) ExpectFlat(Render(full, grey), expected, 2);
    void* half = Instantiate(64, 36);
    SetParam(half, Param("Render_Scale"), kHalf);
    ExpectFlat(Render(half, grey), expected, 2);
}

TEST_F(ZentrelleLook, MixHalfBlendsStraightColourAndKeepsCoverage) {
    // A flat half-covered orange has no edges: the effect's colour is the dimmed grey of its luma.
    const std::array<uint8_t, 4> input = {102, 51, 26, 128};
    const double a = input[3] / 255.0;
    const double orig[3] = {input[0] / 255.0 / a, input[1] / 255.0 / a, input[2] / 255.0 / a};
    const double grey = (0.299 * orig[0] + 0.587 * orig[1] + 0.114 * orig[2]) * (1.0 - 0.55) * 0.6;
    void* instance = Instantiate(64, 36);
    SetParam(instance, Param("Mix"), 0.5f);
    const qzhost::Image out = Render(instance, qzhost::Image::Filled(64, 36, input));
    const auto p = out.At(32, 18);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], (orig[c] + grey) / 2.0 * a * 255.0, 2) << "channel " << c;
    EXPECT_NEAR(p[3], input[3], 1);
}

TEST_F(ZentrelleLook, TransparentInputStaysTransparentAndVolumeReachesTheOutput) {
    void* instance = Instantiate(64, 36);
    for (int frame = 0; frame < 3; ++frame) ExpectFlat(Render(instance, qzhost::Image::Filled(64, 36, {0, 0, 0, 0})), {0, 0, 0, 0}, 0);

    // A grey square keyed by its alpha, shaded as a dome lit from the upper left: at Volume_3D 1 the
    // slopes facing the light are brighter than their mirrors, at 0 the symmetric picture stays symmetric.
    qzhost::Image square = qzhost::Image::Filled(96, 96, {0, 0, 0, 0});
    for (int y = 32; y < 64; ++y) {
        for (int x = 32; x < 64; ++x) std::copy_n(std::array<uint8_t, 4>{128, 128, 128, 255}.data(), 4, square.Pixel(x, y));
    }
    for (float volume : {0.0f, 1.0f}) {
        void* lit = Instantiate(96, 96);
        SetParam(lit, Param("Hue_Speed"), 0.0f);
        SetParam(lit, Param("Glow"), 0.0f);
        SetParam(lit, Param("Split"), 0.0f);
        SetParam(lit, Param("Dim"), 0.0f);
        SetParam(lit, Param("Scope"), 1.0f);
        SetParam(lit, Param("Volume_3D"), volume);
        const qzhost::Image out = Render(lit, square);
        // Four pixels inside each side, clear of the outline; x 36 mirrors x 59, y 59 mirrors y 36.
        const int leftOverRight = out.At(36, 48)[0] - out.At(59, 48)[0];
        const int topOverBottom = out.At(48, 59)[0] - out.At(48, 36)[0];
        if (volume > 0.0f) {
            EXPECT_GE(leftOverRight, 8) << "the left slope faces the light";
            EXPECT_GE(topOverBottom, 8) << "the upper slope faces the light";
        } else {
            EXPECT_EQ(leftOverRight, 0);
            EXPECT_EQ(topOverBottom, 0);
        }
        Deinstantiate(lit);
    }
}

TEST_F(ZentrelleLook, MixZeroReturnsTheInput) {
    qzhost::Image picture = VerticalStep(64, 36, 20);
    for (int y = 0; y < 36; ++y) picture.Pixel(5, y)[0] = 200;
    void* instance = Instantiate(64, 36);
    SetParam(instance, Param("Mix"), 0.0f);
    const qzhost::Image out = Render(instance, picture);
    int worst = 0;
    for (size_t i = 0; i < out.rgba.size(); ++i) worst = std::max(worst, std::abs(out.rgba[i] - picture.rgba[i]));
    EXPECT_LE(worst, 1);
}

TEST_F(ZentrelleLook, LineSitsOnTheColumnsBesideAStep) {
    void* instance = Instantiate(64, 16);
    SetParam(instance, Param("Glow"), 0.0f);
    SetParam(instance, Param("Split"), 0.0f);
    const qzhost::Image out = Render(instance, VerticalStep(64, 16, 32));
    for (int x = 0; x < 64; ++x) {
        const auto p = out.At(x, 8);
        EXPECT_EQ(p[3], 255) << "column " << x;
        if (x == 31 || x == 32) {
            EXPECT_GE(MinChannel(p), 160) << "line column " << x;  // at least the 65 % white of the line
        } else {
            // The dimmed grey copy: 0 on black, 0.27 on white.
            EXPECT_NEAR(p[0], x < 32 ? 0 : 69, 2) << "column " << x;
        }
    }
}

TEST_F(ZentrelleLook, GlowReachesThreeColumnsEachSide) {
    void* instance = Instantiate(64, 16);
    SetParam(instance, Param("Glow"), 1.0f);
    SetParam(instance, Param("Split"), 0.0f);
    const qzhost::Image out = Render(instance, VerticalStep(64, 16, 32));
    for (int x : {28, 35}) EXPECT_NEAR(out.At(x, 8)[0], x < 32 ? 0 : 69, 2) << "outside the glow, column " << x;
    for (int x : {29, 30, 33, 34}) {
        EXPECT_GT(MinChannel(out.At(x, 8)), (x < 32 ? 0 : 69) + 20) << "inside the glow, column " << x;
    }
}

TEST_F(ZentrelleLook, HalfScaleDrawsThroughASmallerTargetAndCopiesUp) {
    void* instance = Instantiate(64, 16);
    SetParam(instance, Param("Glow"), 0.0f);
    SetParam(instance, Param("Split"), 0.0f);
    SetParam(instance, Param("Render_Scale"), kHalf);
    const qzhost::Image out = Render(instance, VerticalStep(64, 16, 32));
    // The line is one texel of a 32-wide target, so two output columns on each side.
    for (int x : {30, 33}) EXPECT_GE(MinChannel(out.At(x, 8)), 100) << "column " << x;
    for (int x : {20, 44}) EXPECT_NEAR(out.At(x, 8)[0], x < 32 ? 0 : 69, 2) << "column " << x;
}

TEST_F(ZentrelleLook, InstancesShareThePooledTargetFrameByFrame) {
    void* a = Instantiate(64, 36);
    void* b = Instantiate(64, 36);
    SetParam(a, Param("Render_Scale"), kHalf);
    SetParam(b, Param("Render_Scale"), kHalf);
    SetParam(b, Param("Mix"), 0.0f);
    const qzhost::Image grey = qzhost::Image::Filled(64, 36, {128, 128, 128, 255});
    for (int frame = 0; frame < 2; ++frame) {
        ExpectFlat(Render(a, grey), {35, 35, 35, 255}, 2);
        ExpectFlat(Render(b, grey), {128, 128, 128, 255}, 2);
    }
    Deinstantiate(a);
    ExpectFlat(Render(b, grey), {128, 128, 128, 255}, 2);
}

TEST_F(ZentrelleLook, ResizeThatChangesTheFieldGridLooksLikeAFreshInstance) {
    // The Studio 3D shadow of an opaque bar on a transparent picture comes from the mask field, so it
    // shows whether the field grid followed the resize.
    qzhost::Image bar = qzhost::Image::Filled(36, 64, {0, 0, 0, 0});
    for (int y = 20; y < 44; ++y) {
        for (int x = 10; x < 26; ++x) std::fill_n(bar.Pixel(x, y), 4, uint8_t{255});
    }
    const auto input = qzhost::HostTexture::FromImage(bar);
    const auto lookAfterThreeFrames = [&](void* instance) {
        SetParam(instance, Param("Hue_Speed"), 0.0f);  // the line's hue would follow the instance's own clock
        SetParam(instance, Param("Studio_3D"), 1.0f);
        SetParam(instance, Param("Scope"), 1.0f);
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
        return HostTarget()->Read();
    };
    void* resized = Instantiate(64, 36);
    ExpectFlat(Render(resized, qzhost::Image::Filled(64, 36, {128, 128, 128, 255})), {35, 35, 35, 255}, 2);
    UseHostTarget(36, 64);
    ASSERT_EQ(Plugin().Resize(resized, {0, 0, 36, 64}), ffabi::kSuccess);
    const qzhost::Image afterResize = lookAfterThreeFrames(resized);
    const qzhost::Image fresh = lookAfterThreeFrames(Instantiate(36, 64));
    EXPECT_GT(fresh.At(18, 17)[3], 50) << "the shadow below the bar";
    // Coverage only: the studio light's surface noise follows each instance's own clock.
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 36; ++x) worst = std::max(worst, std::abs(afterResize.At(x, y)[3] - fresh.At(x, y)[3]));
    }
    EXPECT_LE(worst, 2);
}

// An opaque square on a transparent picture: Studio 3D drops its shadow only where the mask field
// puts the subject, so the shadow beside the square shows which mask the frame was given.
TEST_F(ZentrelleLook, StudioShadowFollowsTheMaskField) {
    const auto squareOn = [](uint8_t grey) {
        qzhost::Image picture = qzhost::Image::Filled(96, 96, {0, 0, 0, 0});
        for (int y = 32; y < 64; ++y) {
            for (int x = 32; x < 64; ++x) {
                uint8_t* p = picture.Pixel(x, y);
                p[0] = p[1] = p[2] = grey;
                p[3] = 255;
            }
        }
        return picture;
    };
    const struct {
        const char* name;
        float scope, maskSource;
        uint8_t squareGrey;
        bool shadowBelow;
        int farAlpha;
    } cases[] = {
        {"full frame", 0, 0, 255, true, 161},  // the whole frame is subject: 0.9 x 0.7 everywhere
        {"person by alpha", 1, 0, 255, true, 0},
        {"person by alpha, dark square", 1, 0, 0, true, 0},
        {"person by luma, dark square", 1, 1, 0, false, 0},  // nothing above the luma key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* instance = Instantiate(96, 96);
        SetParam(instance, Param("Studio_3D"), 1.0f);
        SetParam(instance, Param("Scope"), c.scope);
        SetParam(instance, Param("Mask_Source"), c.maskSource);
        const qzhost::Image out = Render(instance, squareOn(c.squareGrey));
        const int below = out.At(48, 28)[3];
        if (c.shadowBelow) {
            EXPECT_GT(below, 50);
        } else {
            EXPECT_LE(below, 2);
        }
        EXPECT_NEAR(out.At(4, 4)[3], c.farAlpha, 3);
        Deinstantiate(instance);
    }
}

TEST_F(ZentrelleLook, NothingIsLeftAfterTheLastInstance) {
    auto input = qzhost::HostTexture::FromImage(VerticalStep(64, 36, 10));
    UseHostTarget(64, 36);
    const auto before = LiveGlObjects();
    void* a = Instantiate(64, 36);
    void* b = Instantiate(64, 36);
    SetParam(b, Param("Render_Scale"), kHalf);
    for (void* instance : {a, b}) EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    EXPECT_GT(LiveGlObjects().size(), before.size());
    Deinstantiate(a);
    Deinstantiate(b);
    EXPECT_EQ(LiveGlObjects(), before);
}

TEST_F(ZentrelleLook, PhotographToPng) {
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    for (const auto& [name, scale] : {std::pair<const char*, float>{"zentrelle-astronaut-full", 1.0f},
                                      std::pair<const char*, float>{"zentrelle-astronaut-50", kHalf}}) {
        void* instance = Instantiate(photo->width, photo->height);
        SetParam(instance, Param("Render_Scale"), scale);
        const qzhost::Image out = Render(instance, *photo);
        WriteOutputPng(name, out);
        // Outlines: a visible share of pixels far brighter than the dimmed copy of the picture.
        size_t bright = 0;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) bright += MinChannel(out.At(x, y)) > 160;
        }
        const double share = static_cast<double>(bright) / (out.width * out.height);
        EXPECT_GT(share, 0.01) << name;
        EXPECT_LT(share, 0.5) << name;
        Deinstantiate(instance);
    }
}

}  // namespace

namespace {

TEST_F(ZentrelleLook, HostViewportWithAnOffsetGetsThePictureAndNothingElse) {
    const auto input = qzhost::HostTexture::FromImage(VerticalStep(64, 36, 32));
    for (float scale : {1.0f, kHalf}) {
        SCOPED_TRACE("Render_Scale " + std::to_string(scale));
        // The line's hue would follow each instance's own clock.
        void* alone = Instantiate(64, 36);
        SetParam(alone, Param("Hue_Speed"), 0.0f);
        SetParam(alone, Param("Render_Scale"), scale);
        ASSERT_EQ(ProcessFrame(alone, input), ffabi::kSuccess);
        const qzhost::Image expected = HostTarget()->Read();

        void* inRegion = Instantiate(64, 36);
        SetParam(inRegion, Param("Hue_Speed"), 0.0f);
        SetParam(inRegion, Param("Render_Scale"), scale);
        UseHostTarget(96, 52).Clear(0.0f, 0.0f, 1.0f, 1.0f);
        UseHostViewport(16, 8, 64, 36);
        ASSERT_EQ(ProcessFrame(inRegion, input), ffabi::kSuccess);
        const qzhost::Image out = HostTarget()->Read();
        int worst = 0;
        for (int y = 0; y < 52; ++y) {
            for (int x = 0; x < 96; ++x) {
                const bool inside = x >= 16 && x < 80 && y >= 8 && y < 44;
                const std::array<uint8_t, 4> want = inside ? expected.At(x - 16, y - 8) : std::array<uint8_t, 4>{0, 0, 255, 255};
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(out.At(x, y)[c] - want[c]));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(ZentrelleLook, PaddedInputLooksLikeThePictureAlone) {
    // A flat grey 96x54 picture in the bottom-left of a 128x64 texture whose padding is opaque red, as
    // the texture record allows. No read may reach the padding: not the effect's, not the field passes',
    // not the stabilised copy's on a scaled frame.
    const qzhost::Image picture = qzhost::Image::Filled(96, 54, {128, 128, 128, 255});
    qzhost::Image whole = qzhost::Image::Filled(128, 64, {255, 0, 0, 255});
    for (int y = 0; y < 54; ++y) std::copy_n(picture.rgba.data() + size_t(y) * 96 * 4, 96 * 4, whole.Pixel(0, y));
    const qzhost::HostTexture padded = qzhost::HostTexture::WithPadding(whole, 96, 54);
    const qzhost::HostTexture alone = qzhost::HostTexture::FromImage(picture);
    for (float scope : {0.0f, 1.0f}) {
        for (float scale : {1.0f, kHalf}) {
            SCOPED_TRACE("Scope " + std::to_string(scope) + ", Render_Scale " + std::to_string(scale));
            qzhost::Image out[2];
            for (int i = 0; i < 2; ++i) {
                void* instance = Instantiate(96, 54);
                SetParam(instance, Param("Scope"), scope);
                SetParam(instance, Param("Render_Scale"), scale);
                for (int frame = 0; frame < 3; ++frame) {
                    EXPECT_EQ(ProcessFrame(instance, i == 0 ? alone : padded), ffabi::kSuccess);
                }
                out[i] = HostTarget()->Read();
                Deinstantiate(instance);
            }
            EXPECT_LE(WorstDifference(out[0], out[1]), 2);
            EXPECT_NEAR(out[1].At(95, 53)[0], 35, 2) << "top-right corner";
        }
    }
}

}  // namespace

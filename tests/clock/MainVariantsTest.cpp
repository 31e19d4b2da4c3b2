// The main pass's program variants inside one effect object: frames drawn with the variants that
// leave resting features out match, bit for bit, the frames of the program with every feature in,
// across switches of those features in the middle of a clip; so do frames whose whole mask is blurred
// by its shortcut. The host clock makes both objects' frames the same.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/RAZO_Zentrelle.h"
#include "tests/support/EffectFrames.h"
#include "tests/support/EffectParams.h"
#include "tests/support/HostFixture.h"

namespace {

// A keyed square with a luma ramp, so the dome and its relief have slopes, moving right a little each frame.
qzhost::Image RampSquare(int width, int height, int left) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 0});
    for (int y = 20; y < height - 20; ++y) {
        for (int x = left; x < std::min(width, left + 60); ++x) {
            const auto level = static_cast<uint8_t>(60 + 3 * (x - left));
            std::copy_n(std::array<uint8_t, 4>{level, level, static_cast<uint8_t>(255 - level), 255}.data(), 4,
                        picture.Pixel(x, y));
        }
    }
    return picture;
}

class MainVariants : public GlTest {
protected:
    static void Set(RAZO_Zentrelle& effect, const char* name, float value) {
        ASSERT_EQ(effect.SetFloatParameter(qztest::ParamIndexOf(effect, name), value), FF_SUCCESS) << name;
    }
    static qzhost::Image Frame(RAZO_Zentrelle& effect, int n, const qzhost::Image& picture,
                               const qzhost::HostFramebuffer& target) {
        return qztest::DrawEffectFrame(effect, n, n / 30.0, picture, target);
    }

    struct Knobs {
        float studio, volume;
        float scope = 1.0f;  // "Person"; 0 "Full Frame", a whole mask
    };

    // Draws the clip at width x height in one effect object with every feature compiled in (and a whole
    // mask blurred tap by tap) and in one that draws with the variants, setting the knobs[n] before frame n.
    void ExpectSameFrames(int width, int height, const std::vector<Knobs>& knobs) {
        RAZO_Zentrelle full, variants;
        full.DrawEveryFeatureForTest();
        for (RAZO_Zentrelle* effect : {&full, &variants}) {
            for (const auto& [name, value] :
                 {std::pair<const char*, float>{"Trail", 1.0f}, {"Split", 1.0f}, {"Glow", 1.0f},
                  {"Thickness", 2.5f}, {"Inertia", 2.0f}}) {
                Set(*effect, name, value);
            }
        }
        const qzhost::HostFramebuffer a(width, height), b(width, height);
        qztest::SetUpEffectGl(full, a);
        qztest::SetUpEffectGl(variants, b);
        for (int n = 0; n < static_cast<int>(knobs.size()); ++n) {
            for (RAZO_Zentrelle* effect : {&full, &variants}) {
                Set(*effect, "Studio_3D", knobs[n].studio);
                Set(*effect, "Volume_3D", knobs[n].volume);
                Set(*effect, "Scope", knobs[n].scope);
            }
            const qzhost::Image picture = RampSquare(width, height, 30 + 5 * n);
            const qzhost::Image expected = Frame(full, n, picture, a);
            EXPECT_EQ(Frame(variants, n, picture, b).rgba, expected.rgba) << "frame " << n;
        }
        full.DeInitGL();
        variants.DeInitGL();
    }
};

TEST_F(MainVariants, SwitchingFeaturesMidClipDrawsTheFullProgramsBits) {
    // At rest, each on, both, the edge of rest, and back down.
    ExpectSameFrames(192, 108, {{0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.7f}, {0.0f, 0.7f},
                                {0.001f, 0.001f}, {0.002f, 0.002f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}});
}

TEST_F(MainVariants, SwitchingScopeMidClipDrawsTheFullBlursBits) {
    // The whole mask of "Full Frame" is blurred by its shortcut; the smoothed field carries it on
    // into the frames after a switch back to "Person".
    ExpectSameFrames(192, 108, {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                                {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
}

TEST_F(MainVariants, AboveFourMegapixelsTheVariantsReadTheGridsLowPass) {
    // 2240 x 1800 is just over 4 MP, where the displacement is low-passed on the field grid.
    ExpectSameFrames(2240, 1800, {{0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}});
}

}  // namespace

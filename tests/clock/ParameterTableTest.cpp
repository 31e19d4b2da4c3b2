// Every parameter a host can set changes the picture the way its name says, through plugMain: one
// table of {parameter, two values, fixture, expected change}. Each row renders its fixture twice,
// once per value, so a misspelt look-up name or an unbound uniform makes the two renders alike and
// fails the row. The program runs under FX_DEMO_CLOCK, so both renders see the same clock.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HostFixture.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

int Brightness(const Pixel& p) { return std::max({p[0], p[1], p[2]}); }
int MinChannel(const Pixel& p) { return std::min({p[0], p[1], p[2]}); }

qzhost::Image VerticalStep(int width, int height, int stepColumn) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = stepColumn; x < width; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

qzhost::Image Square(int width, int height, Pixel background, Pixel colour, int left, int bottom, int side) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, background);
    for (int y = std::max(0, bottom); y < std::min(height, bottom + side); ++y) {
        for (int x = std::max(0, left); x < std::min(width, left + side); ++x) std::copy_n(colour.data(), 4, picture.Pixel(x, y));
    }
    return picture;
}

// A picture per frame at host times frame x secondsPerFrame, with these parameters set first.
struct Fixture {
    int width, height, frames;
    double secondsPerFrame;
    std::vector<std::pair<const char*, float>> settings;
    std::function<qzhost::Image(int frame)> picture;
};

// Black | white at column 200 of 400: the line sits on columns 199 and 200, and Split's offset of
// 0.005 of the width is two whole columns. No glow, so only the row's parameter reaches past the line.
const Fixture kStep{400, 16, 2, 0.25, {{"Glow", 0.0f}, {"Split", 0.0f}}, [](int) { return VerticalStep(400, 16, 200); }};

// A 16-pixel square crossing black at 4 pixels a frame; after 14 frames it covers x 60..75, and x 30
// is where it was seven to ten frames ago.
qzhost::Image MovingSquare(int frame, uint8_t grey) {
    return Square(160, 90, {0, 0, 0, 255}, {grey, grey, grey, 255}, 4 + 4 * frame, 37, 16);
}
const Fixture kMovingWhite{160, 90, 15, 1.0 / 60.0, {{"Trail", 1.0f}}, [](int n) { return MovingSquare(n, 255); }};
// A faint square: a change of luma 0.094, above the motion threshold at Motion_Sens 1 (0.012) and below
// it at 0 (0.14).
const Fixture kMovingFaint{160, 90, 15, 1.0 / 60.0, {{"Trail", 1.0f}}, [](int n) { return MovingSquare(n, 24); }};

// A mid-grey (luma 0.5) square on a transparent picture keyed by luma: Studio 3D drops a shadow below it
// only where the mask field holds the subject.
const Fixture kKeyedGrey{96, 96, 1, 1.0 / 60.0,
                         {{"Studio_3D", 1.0f}, {"Scope", 1.0f}, {"Mask_Source", 1.0f}},
                         [](int) { return Square(96, 96, {0, 0, 0, 0}, {128, 128, 128, 255}, 32, 32, 32); }};

// A white body keyed by luma moves for frames 3 to 12 at 15 frames a second and sheds Solid pieces,
// which fall (gravity 4.9) onto the ground, 0.03 of the height plus half a piece above the bottom edge.
// By the last frame the body has long rested, so no piece is still on its way down.
const Fixture kShedding{160, 90, 26, 1.0 / 15.0,
                        {{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Material", 3.0f}, {"Debris", 1.0f}, {"Hue_Speed", 0.0f}},
                        [](int n) { return Square(160, 90, {0, 0, 0, 255}, {255, 255, 255, 255}, 30 + 6 * std::clamp(n - 2, 0, 10), 40, 30); }};

// Summed brightness of the bottom rows, where grounded pieces lie and nothing else is drawn.
int GroundBrightness(const qzhost::Image& out) {
    int sum = 0;
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < out.width; ++x) sum += Brightness(out.At(x, y));
    }
    return sum;
}

struct Row {
    const char* parameter;
    float base, value;
    const Fixture* fixture;
    // Judges the render at `value` against the one at `base`.
    std::function<void(const qzhost::Image& base, const qzhost::Image& value)> expect;
};

const Row kRows[] = {
    {"Dim", 0.0f, 1.0f, &kStep,
     [](const qzhost::Image& base, const qzhost::Image& dimmed) {
         // The copy of the picture is luma x (1 - Dim) x 0.6: 153 on white at Dim 0, black at Dim 1.
         EXPECT_NEAR(base.At(300, 8)[0], 153, 2);
         EXPECT_NEAR(dimmed.At(300, 8)[0], 0, 2);
     }},
    {"Thickness", 1.0f, 4.0f, &kStep,
     [](const qzhost::Image& thin, const qzhost::Image& thick) {
         // Three columns left of the step: outside a line one pixel thick, inside one four thick.
         EXPECT_LE(Brightness(thin.At(197, 8)), 2);
         EXPECT_GE(MinChannel(thick.At(197, 8)), 160);
     }},
    {"Split", 0.0f, 1.0f, &kStep,
     [](const qzhost::Image& base, const qzhost::Image& split) {
         // Red's line is sampled two columns right, so it shows two columns left (197, 198); blue's the
         // other way (201, 202). Each adds 0.6 of its colour: red (1, 0.1, 0.25), blue (0.1, 0.35, 1).
         for (int x : {197, 198}) {
             EXPECT_GE(split.At(x, 8)[0] - base.At(x, 8)[0], 140) << "red side, column " << x;
             EXPECT_LE(split.At(x, 8)[2] - base.At(x, 8)[2], 45) << "red side, column " << x;
         }
         for (int x : {201, 202}) {
             EXPECT_GE(split.At(x, 8)[2] - base.At(x, 8)[2], 140) << "blue side, column " << x;
             EXPECT_LE(split.At(x, 8)[0] - base.At(x, 8)[0], 20) << "blue side, column " << x;
         }
     }},
    {"Hue_Speed", 0.0f, 2.0f, &kStep,
     [](const qzhost::Image& still, const qzhost::Image& turning) {
         // A quarter second at 2 x 0.2 turns a second: the line's hue has turned a tenth.
         int worst = 0;
         for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(still.At(199, 8)[c] - turning.At(199, 8)[c]));
         EXPECT_GE(worst, 10);
     }},
    {"Trail", 0.0f, 1.0f, &kMovingWhite,
     [](const qzhost::Image& none, const qzhost::Image& trail) {
         EXPECT_LE(Brightness(none.At(30, 45)), 1) << "no trail behind the square";
         EXPECT_GE(Brightness(trail.At(30, 45)), 20) << "a trail behind the square";
     }},
    {"Motion_Sens", 0.0f, 1.0f, &kMovingFaint,
     [](const qzhost::Image& deaf, const qzhost::Image& keen) {
         EXPECT_LE(Brightness(deaf.At(30, 45)), 1) << "the faint square's motion is under the threshold";
         EXPECT_GE(Brightness(keen.At(30, 45)), 20) << "the faint square leaves a trail";
     }},
    {"Motion_Decay", 0.0f, 0.99f, &kMovingWhite,
     [](const qzhost::Image& brief, const qzhost::Image& lasting) {
         EXPECT_LE(Brightness(brief.At(30, 45)), 1) << "no history kept";
         EXPECT_GE(Brightness(lasting.At(30, 45)), 20) << "the history lasts";
     }},
    {"Luma_Key", 0.3f, 0.7f, &kKeyedGrey,
     [](const qzhost::Image& low, const qzhost::Image& high) {
         EXPECT_GT(low.At(48, 28)[3], 50) << "the square is above the key: its shadow";
         EXPECT_LE(high.At(48, 28)[3], 2) << "the square is below the key: no subject";
     }},
    {"Ground", 0.0f, 1.0f, &kShedding,
     [](const qzhost::Image& open, const qzhost::Image& ground) {
         EXPECT_EQ(GroundBrightness(open), 0) << "pieces fall through the bottom edge";
         EXPECT_GT(GroundBrightness(ground), 500) << "pieces lie on the ground";
     }},
    {"Collide", 0.0f, 1.0f, &kShedding,
     [](const qzhost::Image& through, const qzhost::Image& collide) {
         // The ground is a collision too.
         EXPECT_EQ(GroundBrightness(through), 0) << "pieces fall through the bottom edge";
         EXPECT_GT(GroundBrightness(collide), 500) << "pieces lie on the ground";
     }},
};

// Parameters another test varies through plugMain, and would fail on a broken look-up.
const std::map<std::string, const char*> kVariedElsewhere = {
    {"Glow", "ZentrelleLook.GlowReachesThreeColumnsEachSide"},
    {"Mix", "ZentrelleLook.MixZeroReturnsTheInput"},
    {"Volume_3D", "ZentrelleLook.TransparentInputStaysTransparentAndVolumeReachesTheOutput"},
    {"Render_Scale", "ZentrelleLook.HalfScaleDrawsThroughASmallerTargetAndCopiesUp"},
    {"Studio_3D", "ZentrelleLook.StudioShadowFollowsTheMaskField"},
    {"Scope", "ZentrelleLook.StudioShadowFollowsTheMaskField"},
    {"Mask_Source", "ZentrelleLook.StudioShadowFollowsTheMaskField"},
    {"Material", "DebrisEndToEnd.SwitchedOffTheFrameIsTheOrdinaryOne"},
    {"Debris", "DebrisEndToEnd.SwitchedOffTheFrameIsTheOrdinaryOne"},
    {"Inertia", "TemporalEndToEnd.PictureLagsTheMovingBodyAndOvershootsWhenItStops"},
    {"Edge_Smooth", "TemporalEndToEnd.KeyedInputIsSteadiedBeforeEveryPass"},
};

class ParameterTable : public HostFixture {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr) << "this program must run with FX_DEMO_CLOCK set";
        HostFixture::SetUp();
    }

    qzhost::Image Render(const Fixture& fixture, const char* parameter, float value) {
        void* instance = Instantiate(fixture.width, fixture.height);
        for (const auto& [name, setting] : fixture.settings) SetParam(instance, Param(name), setting);
        SetParam(instance, Param(parameter), value);
        for (int n = 0; n < fixture.frames; ++n) {
            EXPECT_EQ(Plugin().SetTime(instance, n * fixture.secondsPerFrame), ffabi::kSuccess);
            const auto input = qzhost::HostTexture::FromImage(fixture.picture(n));
            EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess) << "frame " << n;
        }
        qzhost::Image out = HostTarget()->Read();
        Deinstantiate(instance);
        return out;
    }
};

TEST_F(ParameterTable, EveryParameterIsARowOrVariedElsewhere) {
    std::map<std::string, int> rows;
    for (const Row& row : kRows) ++rows[row.parameter];
    const uint32_t count = ParamCount();
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = ParamName(i);
        EXPECT_EQ(rows.count(name) + kVariedElsewhere.count(name), 1u) << name;
    }
    for (const auto& [name, test] : kVariedElsewhere) EXPECT_LT(Param(name), count) << name << " (" << test << ")";
}

TEST_F(ParameterTable, EachParameterChangesThePictureAsItsNameSays) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.parameter) + " " + std::to_string(row.base) + " -> " + std::to_string(row.value));
        const qzhost::Image base = Render(*row.fixture, row.parameter, row.base);
        const qzhost::Image value = Render(*row.fixture, row.parameter, row.value);
        row.expect(base, value);
    }
}

}  // namespace

namespace {

TEST_F(ParameterTable, LineHueTurnsWithTheHostClockOnlyAtAHueSpeed) {
    const auto input = qzhost::HostTexture::FromImage(VerticalStep(400, 16, 200));
    for (float speed : {0.0f, 2.0f}) {
        SCOPED_TRACE("Hue_Speed " + std::to_string(speed));
        void* instance = Instantiate(400, 16);
        SetParam(instance, Param("Glow"), 0.0f);
        SetParam(instance, Param("Hue_Speed"), speed);
        qzhost::Image frames[2];
        for (int i = 0; i < 3; ++i) {
            // A still picture, so nothing but the clock differs between the last two frames; at 2 the
            // hue turns 0.2 x 2 x 0.2 s = 0.08 of a turn between them.
            ASSERT_EQ(Plugin().SetTime(instance, 1.0 + 0.2 * i), ffabi::kSuccess);
            ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
            if (i > 0) frames[i - 1] = HostTarget()->Read();
        }
        Deinstantiate(instance);
        int lineChange = 0;
        for (int c = 0; c < 3; ++c) lineChange = std::max(lineChange, std::abs(frames[0].At(199, 8)[c] - frames[1].At(199, 8)[c]));
        if (speed > 0.0f) {
            EXPECT_GE(lineChange, 8);
        } else {
            EXPECT_TRUE(frames[0].rgba == frames[1].rgba) << "the picture changed with the clock alone";
        }
    }
}

}  // namespace

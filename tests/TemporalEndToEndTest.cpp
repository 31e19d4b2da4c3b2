// The temporal passes as a host sees them: moving pictures in through plugMain, pictures out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/RUZizu.h"
#include "tests/support/EffectParams.h"
#include "tests/support/HostFixture.h"

namespace {

constexpr float kPerson = 1.0f;

// A white disc on opaque black with a soft edge from radius inner to outer: structure the body
// physics can follow from frame to frame.
qzhost::Image SoftDisc(int width, int height, double cx, double cy, double inner, double outer) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double t = std::clamp((outer - std::hypot(x + 0.5 - cx, y + 0.5 - cy)) / (outer - inner), 0.0, 1.0);
            std::fill_n(picture.Pixel(x, y), 3, static_cast<uint8_t>(std::lround(255.0 * t * t * (3.0 - 2.0 * t))));
        }
    }
    return picture;
}

qzhost::Image WhiteSquare(int width, int height, int left, int bottom, int side) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = bottom; y < bottom + side; ++y) {
        for (int x = left; x < left + side; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

// Red-weighted mean column, in pixels from the left edge.
double CentroidX(const qzhost::Image& picture) {
    double sum = 0.0, moment = 0.0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const double v = picture.At(x, y)[0];
            sum += v;
            moment += v * (x + 0.5);
        }
    }
    return sum > 0.0 ? moment / sum : 0.0;
}

int Brightness(const std::array<uint8_t, 4>& p) { return std::max({p[0], p[1], p[2]}); }

class TemporalEndToEnd : public HostFixture {
protected:
    // Frame n of a steady 60 fps clock, drawn into target.
    void Frame(void* instance, int n, const qzhost::Image& picture, const qzhost::HostFramebuffer& target) {
        ASSERT_EQ(Plugin().SetTime(instance, n / 60.0), ffabi::kSuccess);
        const auto input = qzhost::HostTexture::FromImage(picture);
        ASSERT_EQ(ProcessFrame(instance, input, target), ffabi::kSuccess) << "frame " << n;
    }
    qzhost::Image Frame(void* instance, int n, const qzhost::Image& picture) {
        Frame(instance, n, picture, *HostTarget());
        return HostTarget()->Read();
    }
};

TEST_F(TemporalEndToEnd, MovingSquareLeavesAFadingTrail) {
    // A 24-pixel square crosses a black frame at 6 pixels per frame; the picture does not ride the
    // body, so only the trail is left where the square has been.
    void* instance = Instantiate(320, 180);
    SetParam(instance, Param("Inertia"), 0.0f);
    qzhost::Image out;
    for (int n = 0; n < 30; ++n) {
        out = Frame(instance, n, WhiteSquare(320, 180, 20 + 6 * n, 78, 24));
        if (n % 5 == 4) {
            char name[32];
            std::snprintf(name, sizeof name, "trail_%02d", n);
            WriteOutputPng(name, out);
        }
    }
    // The square now covers x 194..217. Behind it, older and older trail: the square's back edge was
    // at x = 184 two frames ago, at 40 twenty-six frames ago.
    const int behind[] = {184, 150, 110, 70, 40};
    std::vector<int> trail;
    for (int x : behind) trail.push_back(Brightness(out.At(x, 90)));
    EXPECT_GE(trail.front(), 40) << "fresh trail";
    for (size_t i = 1; i < trail.size(); ++i) {
        EXPECT_LT(trail[i], trail[i - 1]) << "trail at x " << behind[i] << " is older than at " << behind[i - 1];
    }
    EXPECT_GT(trail.back(), 2) << "still visible after 26 frames";
    EXPECT_LT(trail.back() * 4, trail.front()) << "faded after 26 frames";
    for (int x : {260, 300}) EXPECT_LE(Brightness(out.At(x, 90)), 1) << "ahead of the square, x " << x;
    for (int x : {40, 150, 184}) EXPECT_LE(Brightness(out.At(x, 150)), 1) << "beside the path, x " << x;
}

TEST_F(TemporalEndToEnd, PictureLagsTheMovingBodyAndOvershootsWhenItStops) {
    // With Mix 0 the output is the input where the wrapper samples it, so the disc's centroid in the
    // output shows the inertial displacement. The disc moves 2 pixels per frame for frames 6 to 15; the
    // body has settled 63 frames after it stopped.
    struct Run {
        float inertia;
        int frames;
        std::vector<double> offset;  // output centroid minus input centroid, per frame
    };
    Run runs[] = {{1.0f, 85, {}}, {0.0f, 16, {}}};
    for (Run& run : runs) {
        void* instance = Instantiate(320, 180);
        SetParam(instance, Param("Mix"), 0.0f);
        SetParam(instance, Param("Inertia"), run.inertia);
        double x = 80.0;
        for (int n = 0; n < run.frames; ++n) {
            if (n >= 6 && n < 16) x += 2.0;
            const qzhost::Image in = SoftDisc(320, 180, x, 90.0, 10.0, 40.0);
            run.offset.push_back(CentroidX(Frame(instance, n, in)) - CentroidX(in));
        }
        Deinstantiate(instance);
    }
    const std::vector<double>& moving = runs[0].offset;
    for (int n = 0; n < 6; ++n) EXPECT_NEAR(moving[n], 0.0, 0.05) << "before the body moves, frame " << n;
    for (int n = 11; n < 16; ++n) EXPECT_LT(moving[n], -1.5) << "lags behind while moving, frame " << n;
    const double overshoot = *std::max_element(moving.begin() + 16, moving.begin() + 50);
    EXPECT_GT(overshoot, 2.0) << "runs on past the body when it stops";
    for (int n = 79; n < 85; ++n) EXPECT_NEAR(moving[n], 0.0, 0.05) << "settled, frame " << n;
    for (int n = 0; n < 16; ++n) EXPECT_NEAR(runs[1].offset[n], 0.0, 0.05) << "Inertia 0, frame " << n;
}

TEST_F(TemporalEndToEnd, BigOutputUsesTheLowPassFieldForTheSamePicture) {
    // Two instances see the same moving disc on a 480 x 270 field grid. The last frame goes to a 2688 x 1512
    // target (just over 4 million pixels: the displacement low-pass runs as a field pass) and to one half as
    // wide and high (the wrapper takes the nine taps itself). Each 2 x 2 block of the big picture matches its
    // pixel of the small one.
    void* big = Instantiate(1920, 1080);
    void* hd = Instantiate(1920, 1080);
    const qzhost::HostFramebuffer warmUp(384, 216);
    const qzhost::HostFramebuffer bigTarget(2688, 1512);
    const qzhost::HostFramebuffer smallTarget(1344, 756);
    for (void* instance : {big, hd}) SetParam(instance, Param("Mix"), 0.0f);
    double x = 300.0;
    for (int n = 0; n <= 30; ++n) {
        x += 4.0;
        const qzhost::Image in = SoftDisc(960, 540, x, 270.0, 20.0, 80.0);
        Frame(big, n, in, n < 30 ? warmUp : bigTarget);
        Frame(hd, n, in, n < 30 ? warmUp : smallTarget);
    }
    const qzhost::Image a = bigTarget.Read();
    const qzhost::Image b = smallTarget.Read();
    int worst = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int xx = 0; xx < b.width; ++xx) {
            int sum = 0;
            for (int j = 0; j < 2; ++j) {
                for (int i = 0; i < 2; ++i) sum += a.At(2 * xx + i, 2 * y + j)[0];
            }
            worst = std::max(worst, std::abs((sum + 2) / 4 - b.At(xx, y)[0]));
        }
    }
    EXPECT_LE(worst, 4);
    // Both are displaced: the disc's centre is at x / 960 of the width.
    EXPECT_LT(CentroidX(a) / a.width, x / 960.0 - 0.004);
    EXPECT_LT(CentroidX(b) / b.width, x / 960.0 - 0.004);
}

TEST_F(TemporalEndToEnd, KeyedInputIsSteadiedBeforeEveryPass) {
    // Grey at alpha 128/255 for three frames, then 141/255. Stabilised (Scope "Person", Edge_Smooth
    // 0.8), the fourth frame moves only 0.28 of the way: 128 + 0.28 x 13 = 131.6.
    struct Case {
        const char* what;
        float scope, edgeSmooth;
        int alpha;
    };
    const Case cases[] = {{"Person, Edge_Smooth 0.8", kPerson, 0.8f, 132},
                          {"Full Frame", 0.0f, 0.8f, 141},
                          {"Person, Edge_Smooth 0", kPerson, 0.0f, 141}};
    for (const Case& c : cases) {
        void* instance = Instantiate(64, 36);
        SetParam(instance, Param("Mix"), 0.0f);
        SetParam(instance, Param("Inertia"), 0.0f);
        SetParam(instance, Param("Scope"), c.scope);
        SetParam(instance, Param("Edge_Smooth"), c.edgeSmooth);
        qzhost::Image out;
        for (int n = 0; n < 4; ++n) {
            const uint8_t alpha = n < 3 ? 128 : 141;
            const uint8_t grey = static_cast<uint8_t>(std::lround(0.6 * alpha));
            out = Frame(instance, n, qzhost::Image::Filled(64, 36, {grey, grey, grey, alpha}));
        }
        EXPECT_NEAR(out.At(32, 18)[3], c.alpha, 1) << c.what;
        EXPECT_NEAR(out.At(32, 18)[0], std::lround(0.6 * c.alpha), 2) << c.what;
        Deinstantiate(instance);
    }
}

TEST_F(TemporalEndToEnd, EdgeSmoothPastItsRangeSmoothsAsAtItsMaximum) {
    // A careless host's 1.2 would make the smoothing's minimum share negative and freeze the keyed
    // alpha; it must act as 1.0, the top of the range, while the stored value stays 1.2.
    std::vector<int> alphas;
    for (float edgeSmooth : {1.0f, 1.2f}) {
        void* instance = Instantiate(64, 36);
        SetParam(instance, Param("Mix"), 0.0f);
        SetParam(instance, Param("Inertia"), 0.0f);
        SetParam(instance, Param("Scope"), kPerson);
        SetParam(instance, Param("Edge_Smooth"), edgeSmooth);
        EXPECT_FLOAT_EQ(GetParam(instance, Param("Edge_Smooth")), edgeSmooth);
        qzhost::Image out;
        for (int n = 0; n < 12; ++n) {
            const uint8_t alpha = n < 3 ? 128 : 141;
            const uint8_t grey = static_cast<uint8_t>(std::lround(0.6 * alpha));
            out = Frame(instance, n, qzhost::Image::Filled(64, 36, {grey, grey, grey, alpha}));
        }
        alphas.push_back(out.At(32, 18)[3]);
        Deinstantiate(instance);
    }
    // Nine frames closing a tenth of the gap each: 128 + 13 x (1 - 0.9^9) = 136, give or take the
    // rounding of each 8-bit step.
    EXPECT_NEAR(alphas[0], 136, 2);
    EXPECT_NEAR(alphas[1], alphas[0], 1);
}

// No effect of this plug-in has the motion reveal, so a minimal effect on the same framework drives it:
// solid red where the picture moves, the untouched input elsewhere.
class RedWhereMoving : public RUZizu {
public:
    RedWhereMoving() { SetupEffect("void main() { fragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n", false, 0, 2); }
};

class MotionReveal : public GlTest {};

TEST_F(MotionReveal, EffectShowsOnlyWhereThePictureMoved) {
    struct Case {
        float motionMode;
        const char* label;
        std::array<uint8_t, 4> still, moved;
    };
    const std::array<uint8_t, 4> black = {0, 0, 0, 255}, red = {255, 0, 0, 255};
    // Values at the edge between the two labels run as the label shows.
    for (const Case& c : {Case{1.0f, "Motion", black, red}, Case{0.0f, "No Motion", red, red},
                          Case{0.5f, "Motion", black, red},
                          Case{std::nextafter(0.5f, 0.0f), "No Motion", red, red}}) {
        RedWhereMoving effect;
        ASSERT_TRUE(effect.MotionReveal());
        ASSERT_EQ(effect.FindParam("Motion_Mode"), effect.GetParam(0));
        ASSERT_EQ(effect.SetFloatParameter(qztest::ParamIndexOf(effect, "Motion_Mode"), c.motionMode), FF_SUCCESS);
        EXPECT_EQ(effect.FindParam("Motion_Mode")->DisplayText(), c.label);
        const qzhost::HostFramebuffer target(64, 36);
        const qzhost::ScopedHostTarget bound(target);
        const ffabi::ViewportRecord viewport = target.Viewport();
        ASSERT_EQ(effect.Resize(&viewport), FF_SUCCESS);
        ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
        // A 12-pixel square moves right by 3 pixels a frame along the middle row.
        for (int n = 0; n < 8; ++n) {
            effect.SetTime(n / 60.0);
            const auto input = qzhost::HostTexture::FromImage(WhiteSquare(64, 36, 4 + 3 * n, 12, 12));
            qzhost::FrameInput frame(target, {input.Record()});
            EXPECT_EQ(effect.ProcessOpenGL(&frame.Record()), FF_SUCCESS) << "frame " << n;
        }
        const qzhost::Image out = target.Read();
        effect.DeInitGL();
        // The square is now at x 25..36; its back edge swept x 16..24 in the last three frames.
        for (int x : {18, 22}) EXPECT_EQ(out.At(x, 18), c.moved) << "Motion_Mode " << c.motionMode << ", x " << x;
        for (int x : {50, 60}) EXPECT_EQ(out.At(x, 18), c.still) << "Motion_Mode " << c.motionMode << ", x " << x;
        EXPECT_EQ(out.At(20, 32), c.still) << "Motion_Mode " << c.motionMode << ", above the path";
    }
}

}  // namespace

// The effect's memory (history ring, pre-pass, state feedback) as a host sees it: the probe effect's
// own plug-in file, driven through plugMain, draws what its memory holds into a float framebuffer.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "ffgl/Scoped.h"
#include "pipeline/FrameSizes.h"
#include "tests/support/EffectParams.h"
#include "tests/support/HostFixture.h"
#include "tests/memory/MemoryProbe.h"

namespace {

using Cell = std::array<float, 4>;
using Cells = std::array<Cell, 16>;

// Columns of the probe's output (tests/memory/MemoryProbe.h).
enum : int {
    kEchoSize = 0,
    kEchoAge = 1,
    kEchoIds = 2,
    kPreSize = 3,
    kPreA = 4,
    kPreB = 5,
    kPreC = 6,
    kPreD = 7,
    kStateSize = 8,
    kStateA = 9,
    kStateB = 10,
    kStateC = 11,
    kStateD = 12,
    kTimes = 13,
    kEchoCorner = 14,
};

constexpr double kFrame = 1.0 / 60.0;

// A flat picture whose red channel is the frame's id, in the lower-left of a larger texture whose
// padding is transparent black: a pass that ignores maxUV reads 0 where the probe looks.
qzhost::HostTexture IdPicture(int id) {
    return qzhost::HostTexture::FromImage(
        qzhost::Image::Filled(64, 36, {static_cast<uint8_t>(id), 128, 0, 255}), 128, 64);
}

Cells CellsOf(const qzhost::HostFramebuffer& output) {
    const qzhost::FloatImage row = output.ReadFloats(0, 0, 16, 1);
    Cells cells;
    for (int i = 0; i < 16; ++i) cells[i] = row.At(i, 0);
    return cells;
}

void ExpectCell(const Cell& actual, const Cell& expected, float tolerance, const char* what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " component " << k;
}

void ExpectIds(const Cells& cells, const std::array<int, 4>& ids) {
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(cells[kEchoIds][i], static_cast<float>(ids[i])) << "echoTex" << i;
}

class MemoryPasses : public HostFixture {
protected:
    // The probe instantiated for a width x height output; frames draw into a float framebuffer.
    void* Start(int width, int height) {
        void* instance = Instantiate(width, height);
        output_ = std::make_unique<qzhost::HostFramebuffer>(width, height, GL_RGBA32F);
        return instance;
    }
    void Resize(void* instance, int width, int height) {
        const ffabi::ViewportRecord viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        EXPECT_EQ(Plugin().Resize(instance, viewport), ffabi::kSuccess);
        output_ = std::make_unique<qzhost::HostFramebuffer>(width, height, GL_RGBA32F);
    }
    // One frame at host time t with the picture of this id.
    Cells Frame(void* instance, double t, int id) {
        EXPECT_EQ(Plugin().SetTime(instance, t), ffabi::kSuccess);
        const qzhost::HostTexture input = IdPicture(id);
        EXPECT_EQ(ProcessFrame(instance, input, *output_), ffabi::kSuccess) << "frame at " << t;
        return CellsOf(*output_);
    }

    std::unique_ptr<qzhost::HostFramebuffer> output_;
};

TEST_F(MemoryPasses, SizesFollowTheOutputWithinBudgetsAndRestartWhenRemade) {
    const struct {
        int width, height;
        qz::TargetSize history, pre, state;
        bool stateRemade;
    } cases[] = {
        // History at half size; the pre-pass of an output above 720 lines brought to 720 lines; the
        // state (twice the output) capped at 1920 x 1080 worth of pixels.
        {1920, 1080, {960, 540}, {1280, 720}, {1920, 1080}, true},
        {640, 360, {320, 180}, {640, 360}, {1280, 720}, true},
        // Up to 720 lines the pre-pass runs at full size.
        {1280, 720, {640, 360}, {1280, 720}, {1920, 1080}, true},
        // 4K: the pre-pass's 1920 x 1080 is capped to its budget of 1440 x 720 worth of pixels; the
        // state keeps its capped size, so it is neither made again nor restarted.
        {3840, 2160, {1920, 1080}, {1357, 763}, {1920, 1080}, false},
    };
    void* instance = Start(cases[0].width, cases[0].height);
    double t = 2.0;
    float statePasses = 0.0f;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        if (i > 0) Resize(instance, c.width, c.height);
        // Too soon for a capture and no pause: only a remade ring refills, only a remade state clears.
        t += 0.05;
        const int id = 10 + static_cast<int>(i);
        const Cells cells = Frame(instance, t, id);

        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        ExpectCell(cells[kEchoSize], {float(c.history.width), float(c.history.height), 3.0f, 0.0f}, 0.0f, "history");
        const Cell pre{float(c.pre.width), float(c.pre.height), float(c.pre.width), float(c.pre.height)};
        ExpectCell(cells[kPreSize], pre, 0.01f, "pre size and 1/preTexel");
        ExpectCell(cells[kPreB], {w, h, float(id), float(qz::FieldGridSize(c.width, c.height).height)}, 0.0f,
                   "pre resolution, input, field grid");
        EXPECT_NEAR(cells[kPreD][0], float(c.pre.width), 0.5f) << "1/preTexel in the pre pass";
        EXPECT_NEAR(cells[kPreD][1], float(c.pre.height), 0.5f) << "1/preTexel in the pre pass";
        const Cell state{float(c.state.width), float(c.state.height), float(c.state.width), float(c.state.height)};
        ExpectCell(cells[kStateSize], state, 0.01f, "state size and 1/stateTexel");
        EXPECT_EQ(cells[kStateB][0], w) << "state resolution";
        EXPECT_EQ(cells[kStateB][1], h) << "state resolution";

        ExpectIds(cells, {id, id, id, id});
        ExpectCell(cells[kEchoAge], {0, 0, 0, 0}, 0.0f, "ages after a refill");
        statePasses = c.stateRemade ? 2.0f : statePasses + 2.0f;
        EXPECT_EQ(cells[kStateA][0], statePasses) << "passes since the state was cleared";
        EXPECT_NEAR(cells[kTimes][0], c.stateRemade ? 1.0f / 60.0f : 0.05f, 1e-6f) << "stateDt";
    }
}

TEST_F(MemoryPasses, HistoryWithDelayZeroCapturesEverySecondFrameNewestFirst) {
    void* instance = Start(64, 36);
    SetParam(instance, Param("Delay"), 0.0f);  // raised to 0.02 s
    // Frame n shows picture n + 1; captures at 0 (the ring filled), 2, 4 and 6 into slots 0, 1, 2.
    const struct {
        std::array<int, 4> ids;
        std::array<int, 4> agesInFrames;
    } frames[] = {
        {{1, 1, 1, 1}, {0, 0, 0, 0}}, {{1, 1, 1, 1}, {1, 1, 1, 1}}, {{3, 1, 1, 1}, {0, 2, 2, 2}},
        {{3, 1, 1, 1}, {1, 3, 3, 3}}, {{5, 3, 1, 1}, {0, 2, 4, 4}}, {{5, 3, 1, 1}, {1, 3, 5, 5}},
        {{7, 5, 3, 3}, {0, 2, 4, 4}}, {{7, 5, 3, 3}, {1, 3, 5, 5}},
    };
    const double start = 100.0;
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        const Cells cells = Frame(instance, start + n * kFrame, n + 1);
        ExpectIds(cells, frames[n].ids);
        for (int i = 0; i < 4; ++i) {
            // Ages come from the host clock, not from frame counts.
            const double captured = start + (n - frames[n].agesInFrames[i]) * kFrame;
            EXPECT_NEAR(cells[kEchoAge][i], (start + n * kFrame) - captured, 1e-5) << "echoAge " << i;
        }
        EXPECT_EQ(cells[kEchoSize][2], 3.0f) << "echoCount";
    }
}

TEST_F(MemoryPasses, DelayAboveItsRangeActsAsItsMaximum) {
    void* instance = Start(64, 36);
    SetParam(instance, Param("Delay"), 5.0f);  // read as 1 s
    // Frames 1.05 s apart: each one a regular capture, none a pause that refills the ring.
    const std::array<int, 4> ids[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 2, 1, 1}, {4, 3, 2, 2}};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        ExpectIds(Frame(instance, 40.0 + n * 1.05, n + 1), ids[n]);
    }
}

TEST_F(MemoryPasses, HistoryOfAPersonIsFedTheStabilisedCopy) {
    // A keyed picture whose alpha falls from 1 to 0.9 at frame 2, a capture: the stabilised copy
    // (warm from frame 2) smooths the alpha to about 0.97 under the current colour, so its capture
    // holds red 100 / 0.9 x 0.97; the host's own picture holds 100.
    const struct {
        const char* what;
        float scope;
        float low, high;
    } cases[] = {
        {"Person: stabilised", 1.0f, 104.0f, 112.0f},
        {"Full Frame: not stabilised", 0.0f, 99.5f, 100.5f},
    };
    for (const auto& c : cases) {
        void* instance = Start(64, 36);
        SetParam(instance, Param("Delay"), 0.0f);  // a capture every second frame
        SetParam(instance, Param("Scope"), c.scope);
        Cells cells{};
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(Plugin().SetTime(instance, 50.0 + n * kFrame), ffabi::kSuccess);
            const uint8_t alpha = n < 2 ? 255 : 230;
            const auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {100, 100, 0, alpha}));
            EXPECT_EQ(ProcessFrame(instance, input, *output_), ffabi::kSuccess);
            cells = CellsOf(*output_);
        }
        EXPECT_GE(cells[kEchoIds][0], c.low) << c.what;
        EXPECT_LE(cells[kEchoIds][0], c.high) << c.what;
        Deinstantiate(instance);
    }
}

TEST_F(MemoryPasses, HistoryAtItsDelayCapturesEverySixthOrSeventhFrame) {
    void* instance = Start(64, 36);  // Delay stays at the probe's 0.1 s
    std::vector<int> captures;
    int newest = 0;
    for (int n = 0; n < 22; ++n) {
        const Cells cells = Frame(instance, 3.0 + n * kFrame, n + 1);
        if (static_cast<int>(cells[kEchoIds][0]) != newest) {
            newest = static_cast<int>(cells[kEchoIds][0]);
            EXPECT_EQ(newest, n + 1) << "a capture shows the frame it was taken in";
            captures.push_back(n);
        }
        EXPECT_GE(cells[kEchoAge][0], 0.0f);
        EXPECT_LE(cells[kEchoAge][0], 0.1f + 1e-5f) << "frame " << n;
        EXPECT_EQ(cells[kEchoIds][3], cells[kEchoIds][2]) << "the oldest of three repeats in echoTex3";
    }
    ASSERT_GE(captures.size(), 4u);
    EXPECT_EQ(captures[0], 0);
    for (size_t k = 1; k < captures.size(); ++k) {
        const int gap = captures[k] - captures[k - 1];
        EXPECT_TRUE(gap == 6 || gap == 7) << "captures at frames " << captures[k - 1] << " and " << captures[k];
    }
}

TEST_F(MemoryPasses, PauseOrBackwardClockRefillsTheHistoryAndClearsTheState) {
    const struct {
        double step;
        bool historyRefills;
        bool stateClears;
    } cases[] = {
        {1.6, true, true},     // a pause longer than either limit
        {1.4, false, true},    // long enough to clear the state, not to refill the history
        {0.9, false, false},   // a slow frame
        {-0.5, true, true},    // the host's transport jumped back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step);
        void* instance = Start(64, 36);
        Frame(instance, 20.0, 1);
        Frame(instance, 20.2, 2);  // a regular capture
        const Cells cells = Frame(instance, 20.2 + c.step, 3);
        if (c.historyRefills) {
            ExpectIds(cells, {3, 3, 3, 3});
            ExpectCell(cells[kEchoAge], {0, 0, 0, 0}, 0.0f, "ages after a refill");
        } else {
            ExpectIds(cells, {3, 2, 1, 1});
            EXPECT_NEAR(cells[kEchoAge][1], c.step, 1e-5);
        }
        EXPECT_EQ(cells[kStateA][0], c.stateClears ? 2.0f : 6.0f) << "passes since the state was cleared";
        const float dt = c.stateClears ? 1.0f / 60.0f : 1.0f / 15.0f;
        EXPECT_FLOAT_EQ(cells[kTimes][0], dt) << "stateDt";
        Deinstantiate(instance);
    }
}

TEST_F(MemoryPasses, StateRunsItsPassesInOrderWithAClampedTimeStep) {
    void* instance = Start(64, 36);
    const struct {
        double t;
        float dt;
        float passes;  // since the last clear
    } frames[] = {
        {5.0, 1.0f / 60.0f, 2},     // first frame: cleared, 1/60
        {5.02, 0.02f, 4},
        {5.021, 1.0f / 240.0f, 6},  // too short a step
        {5.021, 1.0f / 240.0f, 8},  // a clock standing still is no restart
        {5.821, 1.0f / 15.0f, 10},  // too long, though no pause
        {6.9, 1.0f / 60.0f, 2},     // more than a second: cleared
        {6.5, 1.0f / 60.0f, 2},     // backwards: cleared
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "host time " << f.t);
        const Cells cells = Frame(instance, f.t, 1);
        EXPECT_NEAR(cells[kTimes][0], f.dt, 1e-6f) << "stateDt in the main pass";
        EXPECT_EQ(cells[kStateA][0], f.passes);
        // Base-3 digits of the last passes' stateIter + 1: "1 2" after one frame, "1 2 1 2" from then
        // on, so each pass read the one before it, across the frame boundary too.
        EXPECT_EQ(cells[kStateA][1], f.passes == 2 ? 5.0f : 50.0f);
        EXPECT_EQ(cells[kStateA][2], 0.0f) << "a negative value is stored as 0";
        EXPECT_NEAR(cells[kStateA][3], f.dt, 1e-4f) << "stateDt in the state pass (half float)";
        EXPECT_EQ(cells[kStateB][2], 1.0f) << "stateIter of the last pass";
    }
}

TEST_F(MemoryPasses, PreAndStatePassesGetTheFrameUniformsAndTheFields) {
    void* instance = Start(64, 36);
    SetParam(instance, Param("Level"), 3.5f);
    const qz::GridSize grid = qz::FieldGridSize(64, 36);
    const float gridWidth = static_cast<float>(grid.width);
    const float gridHeight = static_cast<float>(grid.height);

    ASSERT_EQ(Plugin().SetBeat(instance, 120.0f, 0.875f), ffabi::kSuccess);
    Cells cells = Frame(instance, 1.0, 7);
    ExpectCell(cells[kPreA], {-1.5f, 3.5f, 0.875f, 1.0f}, 0.0f, "pre: negative kept, Level, beatClock, frame");
    EXPECT_EQ(cells[kTimes][1], 0.875f) << "beatClock in the main pass";

    // The bar wraps: the main pass counts it, the pre and state passes before it do not yet.
    ASSERT_EQ(Plugin().SetBeat(instance, 120.0f, 0.125f), ffabi::kSuccess);
    cells = Frame(instance, 1.0 + kFrame, 9);
    ExpectCell(cells[kPreA], {-1.5f, 3.5f, 0.125f, 2.0f}, 0.0f, "pre: negative kept, Level, beatClock, frame");
    EXPECT_EQ(cells[kTimes][1], 1.125f) << "beatClock in the main pass";
    ExpectCell(cells[kPreB], {64, 36, 9, gridHeight}, 0.0f, "pre: resolution, input through maxUV, fieldTexel");
    ExpectCell(cells[kPreC], {gridWidth, gridHeight, gridWidth, gridHeight}, 0.0f, "pre: maskField, physField");
    ExpectCell(cells[kPreD], {64, 36, gridWidth, gridHeight}, 0.01f, "pre: 1/preTexel, motionField");
    ExpectCell(cells[kStateB], {64, 36, 1, 3.5f}, 0.0f, "state: resolution, stateIter, Level");
    ExpectCell(cells[kStateC], {128, 72, 0.125f, 2}, 0.01f, "state: 1/stateTexel, beatClock, frame");
    ExpectCell(cells[kStateD], {2, 9, gridWidth, gridHeight}, 0.0f, "state: this frame's preTex, input, mask");
}

TEST_F(MemoryPasses, TargetThatCannotBeMadeLeavesItsStepOffUntilItCanBe) {
    // The probe's state is twice the output: past half the largest texture it cannot be made, while
    // the history and pre targets of the same output can.
    const int maxTexture = qzhost::GetInt(GL_MAX_TEXTURE_SIZE);
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    const int wide = maxTexture / 2 + 64;
    ASSERT_LE(wide, maxViewport[0]);

    void* instance = Start(64, 36);
    Cells cells = Frame(instance, 1.0, 1);
    ASSERT_EQ(cells[kStateSize][0], 128.0f);

    Resize(instance, wide, 8);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n << " at " << wide << "x8");
        cells = Frame(instance, 1.0 + n * kFrame, 1 + n);
        // Every memory target is at least 8 x 8; an empty unit reads as the driver's stand-in.
        EXPECT_LT(cells[kStateSize][0], 8.0f) << "a texture is bound as stateTex";
        EXPECT_EQ(cells[kStateA][0], 0.0f) << "a state pass ran";
        EXPECT_EQ(cells[kStateSize][2], 128.0f) << "stateTexel keeps what it held";
        EXPECT_EQ(cells[kEchoSize][0], static_cast<float>(wide / 2)) << "history";
        EXPECT_EQ(cells[kPreSize][0], static_cast<float>(wide)) << "pre";
    }

    Resize(instance, 64, 36);
    cells = Frame(instance, 1.0 + 3 * kFrame, 4);
    ExpectCell(cells[kStateSize], {128, 72, 128, 72}, 0.01f, "state made again");
    EXPECT_EQ(cells[kStateA][0], 2.0f) << "passes since the state was cleared";
    EXPECT_FLOAT_EQ(cells[kTimes][0], 1.0f / 60.0f);
}

TEST_F(MemoryPasses, NoGlObjectOutlivesTheLastInstance) {
    UseHostTarget(64, 36);
    output_ = std::make_unique<qzhost::HostFramebuffer>(64, 36, GL_RGBA32F);
    const auto before = LiveGlObjects();
    void* first = Instantiate(64, 36);
    void* second = Instantiate(64, 36);
    // Captures every second frame (0.12 s), the first filling the ring: slots 0, 1, 2 hold 3, 5, 7.
    for (int n = 0; n < 8; ++n) {
        Frame(first, 1.0 + n * 0.06, n + 1);
        Frame(second, 1.0 + n * 0.06, n + 1);
    }
    Deinstantiate(first);
    // The programs the two shared stay with the second.
    const Cells cells = Frame(second, 1.5, 20);
    EXPECT_EQ(cells[kStateA][0], 18.0f);
    ExpectIds(cells, {20, 7, 5, 5});
    Deinstantiate(second);
    EXPECT_EQ(LiveGlObjects(), before);
}

TEST_F(MemoryPasses, PaddingNeverReachesTheEchoes) {
    // History slots of 128 x 72 from a 64 x 36 picture in a 128 x 64 texture with transparent padding:
    // the slot's last texel lies past the picture's last texel centre.
    void* instance = Start(256, 144);
    const Cells cells = Frame(instance, 1.0, 200);
    ExpectCell(cells[kEchoSize], {128, 72, 3, 0}, 0.0f, "history");
    ExpectCell(cells[kEchoCorner], {200.0f / 255.0f, 128.0f / 255.0f, 0.0f, 1.0f}, 1e-6f, "echoTex0's top-right texel");
}

TEST_F(MemoryPasses, EchoesHoldWholePastPictures) {
    // A white square moves 20 pixels a frame; the probe shows echoTex0..3 as the four quadrants.
    void* instance = Start(320, 180);
    SetParam(instance, Param("Delay"), 0.0f);
    const auto square = [](int n) {
        qzhost::Image picture = qzhost::Image::Filled(320, 180, {0, 0, 0, 255});
        for (int y = 80; y < 100; ++y) {
            for (int x = 60 + 20 * n; x < 80 + 20 * n; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
        }
        return picture;
    };
    for (int n = 0; n <= 6; ++n) {
        ASSERT_EQ(Plugin().SetTime(instance, 4.0 + n * kFrame), ffabi::kSuccess);
        const qzhost::HostTexture input = qzhost::HostTexture::FromImage(square(n));
        ASSERT_EQ(ProcessFrame(instance, input, *output_), ffabi::kSuccess);
    }
    const qzhost::FloatImage out = output_->ReadFloats();
    WriteOutputPng("memory_echoes", qzhost::ToRgba8(out));
    // Captures at frames 0, 2, 4, 6: echoTex0 frame 6, echoTex1 frame 4, echoTex2 and echoTex3 frame 2.
    const int shownFrame[4] = {6, 4, 2, 2};
    for (int i = 0; i < 4; ++i) {
        const int left = (i % 2) * 160, bottom = (i < 2) ? 90 : 0;
        double sum = 0.0, momentX = 0.0, momentY = 0.0;
        for (int y = bottom; y < bottom + 90; ++y) {
            for (int x = std::max(left, 16); x < left + 160; ++x) {
                const float v = out.At(x, y)[0];
                sum += v;
                momentX += v * (x - left + 0.5);
                momentY += v * (y - bottom + 0.5);
            }
        }
        ASSERT_GT(sum, 0.0) << "echoTex" << i << " is empty";
        EXPECT_NEAR(momentX / sum, (70 + 20 * shownFrame[i]) / 2.0, 1.0) << "echoTex" << i;
        EXPECT_NEAR(momentY / sum, 45.0, 1.0) << "echoTex" << i;
        EXPECT_NEAR(sum, 10.0 * 10.0, 4.0) << "echoTex" << i << " holds one square at half size";
    }
}

TEST(EnableHistory, AcceptsOneToFourSlotsOnly) {
    const struct {
        int count;
        bool accepted;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {4, true}, {5, false}};
    for (const auto& c : cases) {
        HistoryCountProbe effect(c.count);
        EXPECT_EQ(effect.accepted, c.accepted) << c.count;
        EXPECT_EQ(effect.HistoryCount(), c.accepted ? c.count : 0) << c.count;
    }
}

// The effect object outside a host: a release and a new set-up start every memory as on the first frame.
class MemoryLifecycle : public GlTest {
protected:
    Cells Frame(MemoryProbe& effect, const qzhost::HostFramebuffer& target, double t, int id) {
        effect.SetTime(t);
        const qzhost::HostTexture input = IdPicture(id);
        {
            qzhost::ScopedHostTarget bind(target);
            qzhost::FrameInput frame(target, {input.Record()});
            EXPECT_EQ(effect.ProcessOpenGL(&frame.Record()), FF_SUCCESS);
        }
        return CellsOf(target);
    }
};

TEST_F(MemoryLifecycle, ReleaseThenSetUpStartsAsOnTheFirstFrame) {
    qzhost::HostFramebuffer target(64, 36, GL_RGBA32F);
    const ffabi::ViewportRecord viewport = target.Viewport();
    const auto before = LiveGlObjects();
    MemoryProbe effect;
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    effect.SetViewport(viewport);
    Frame(effect, target, 1.0, 1);
    Cells cells = Frame(effect, target, 1.2, 2);
    ExpectIds(cells, {2, 1, 1, 1});
    EXPECT_EQ(cells[kStateA][0], 4.0f);

    effect.DeInitGL();
    EXPECT_EQ(LiveGlObjects(), before);
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    // Without the restart this step would neither capture nor clear.
    cells = Frame(effect, target, 1.25, 3);
    ExpectIds(cells, {3, 3, 3, 3});
    EXPECT_EQ(cells[kStateA][0], 2.0f);
    EXPECT_FLOAT_EQ(cells[kTimes][0], 1.0f / 60.0f);
    effect.DeInitGL();
    EXPECT_EQ(LiveGlObjects(), before);
}

TEST_F(MemoryLifecycle, PrePassOfAScaledFrameFollowsTheScaledSize) {
    // 1280 x 720 at each Render_Scale: up to 720 lines the pre pass runs at the (scaled) output's size,
    // which its resolution names too; its quarter B holds the resolution it was given.
    const struct {
        float option;
        int width, height;
    } cases[] = {{1.0f, 1280, 720}, {2.0f, 960, 540}, {3.0f, 640, 360}};
    qzhost::HostFramebuffer target(1280, 720, GL_RGBA32F);
    const ffabi::ViewportRecord viewport = target.Viewport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        MemoryProbe effect;
        ASSERT_EQ(effect.SetFloatParameter(qztest::ParamIndexOf(effect, "Render_Scale"), c.option), FF_SUCCESS);
        ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
        effect.SetViewport(viewport);
        Frame(effect, target, 1.0, 1);
        const qz::PrePass& pre = effect.Memory().pre;
        EXPECT_EQ(pre.size.width, c.width);
        EXPECT_EQ(pre.size.height, c.height);
        float resolution[4] = {};
        {
            ffglex::ScopedFBOBinding bound(pre.target.fbo);
            glReadPixels(pre.size.width * 3 / 8, 0, 1, 1, GL_RGBA, GL_FLOAT, resolution);
        }
        EXPECT_EQ(resolution[0], static_cast<float>(c.width));
        EXPECT_EQ(resolution[1], static_cast<float>(c.height));
        effect.DeInitGL();
    }
}

}  // namespace

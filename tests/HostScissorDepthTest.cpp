// A host that draws the effect as one layer of its own picture may leave its scissor test on over the
// layer's box and its depth test on over a depth buffer of its own. The plug-in's own targets must not
// feel either; what it draws into the host's framebuffer keeps to the box and leaves the depth alone.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ffgl/RenderTarget.h"
#include "tests/support/HostFixture.h"
#include "tests/support/TargetPixels.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 40;
constexpr float kSparks = 9.0f;

struct Box {
    int x, y, width, height;
    bool Holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
constexpr Box kHostBox = {60, 30, 200, 120};

// A white strip on opaque black, keyed by its brightness; it rests for 6 frames, then moves right.
qzhost::Image Strip(int n) {
    qzhost::Image picture = qzhost::Image::Filled(kWidth, kHeight, {0, 0, 0, 255});
    const int left = 70 + 5 * std::max(0, n - 6);
    for (int y = 50; y < 130; ++y) {
        for (int x = left; x < left + 24; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

// Pixels of a and b that differ in any channel, inside or outside the box, and the largest difference.
struct Mismatch {
    int pixels = 0;
    int largest = 0;
};
Mismatch Compare(const qzhost::Image& a, const qzhost::Image& b, bool insideBox) {
    Mismatch m;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (kHostBox.Holds(x, y) != insideBox) continue;
            const auto p = a.At(x, y), q = b.At(x, y);
            int largest = 0;
            for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(p[c] - q[c]));
            m.pixels += largest > 0;
            m.largest = std::max(m.largest, largest);
        }
    }
    return m;
}

class HostScissorAndDepth : public HostFixture {
protected:
    void* SparksInstance() {
        void* instance = Instantiate(kWidth, kHeight);
        SetParam(instance, Param("Hue_Speed"), 0.0f);  // a still hue, so two instances draw alike
        SetParam(instance, Param("Scope"), 1.0f);
        SetParam(instance, Param("Mask_Source"), 1.0f);
        SetParam(instance, Param("Material"), kSparks);
        SetParam(instance, Param("Debris"), 1.0f);
        return instance;
    }
    qzhost::Image Frame(void* instance, int n) {
        EXPECT_EQ(Plugin().SetTime(instance, n / 60.0), ffabi::kSuccess);
        const auto input = qzhost::HostTexture::FromImage(Strip(n));
        EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess) << "frame " << n;
        return HostTarget()->Read();
    }
};

// The host's switches stay as it left them after every call: the fixture checks both switches and the
// box. With the depth buffer at the near plane a depth test would hide every quad; at the far plane the
// quads would pass it and write their depth into the host's buffer.
TEST_F(HostScissorAndDepth, DrawsTheCleanPictureInsideTheBoxAndNothingElse) {
    std::vector<qzhost::Image> clean;
    void* reference = SparksInstance();
    for (int n = 0; n < kFrames; ++n) clean.push_back(Frame(reference, n));
    Deinstantiate(reference);
    ASSERT_GT(Compare(clean.back(), qzhost::Image::Filled(kWidth, kHeight, {0, 0, 0, 0}), true).pixels, 1000)
        << "the clean picture shows something inside the box";

    const struct {
        const char* what;
        float depth;
    } hosts[] = {{"depth buffer at the near plane", 0.0f}, {"depth buffer at the far plane", 1.0f}};
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.what);
        qzhost::HostFramebuffer& target = UseHostTarget(kWidth, kHeight);
        target.AttachDepth();
        target.Clear(0.2f, 0.4f, 0.6f, 1.0f);
        target.ClearDepth(host.depth);
        const qzhost::Image hostPicture = target.Read();
        UseHostScissor(kHostBox.x, kHostBox.y, kHostBox.width, kHostBox.height);
        UseHostDepthTest();
        void* instance = SparksInstance();
        Mismatch inside, outside;
        int depthChanged = 0;
        for (int n = 0; n < kFrames; ++n) {
            const qzhost::Image out = Frame(instance, n);
            const Mismatch boxed = Compare(out, clean[n], true), around = Compare(out, hostPicture, false);
            if (boxed.pixels > inside.pixels) inside = boxed;
            if (around.pixels > outside.pixels) outside = around;
            const std::vector<float> depth = target.ReadDepth();
            const auto changed = std::count_if(depth.begin(), depth.end(), [&](float d) { return d != host.depth; });
            depthChanged = std::max(depthChanged, static_cast<int>(changed));
        }
        EXPECT_EQ(inside.pixels, 0) << "pixels of the box unlike the clean host's in the worst frame, by up to "
                                    << inside.largest << " levels";
        EXPECT_EQ(outside.pixels, 0) << "host pixels outside the box changed in the worst frame, by up to "
                                     << outside.largest << " levels";
        EXPECT_EQ(depthChanged, 0) << "host depth values changed";
        Deinstantiate(instance);
        SwitchHostTestsOff();
    }
}

// Targets are cleared where they are made, which a later host call may do outside any frame; the host's
// box must not clip that clear either.
class HostScissorOutsideAFrame : public GlTest {};

TEST_F(HostScissorOutsideAFrame, AClearFillsTheWholeTarget) {
    ffglex::RenderTarget target;
    ASSERT_TRUE(target.Create(64, 32, GL_RGBA8));
    target.Clear(1.0f, 1.0f, 1.0f, 1.0f);
    glScissor(8, 8, 4, 4);
    glEnable(GL_SCISSOR_TEST);
    target.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    const bool scissorKept = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glDisable(GL_SCISSOR_TEST);
    const auto& initial = *DefaultState().scissorBox;
    glScissor(initial[0], initial[1], initial[2], initial[3]);

    const qzhost::FloatImage pixels = qztest::Read(target);
    target.Release();
    EXPECT_EQ(std::count(pixels.rgba.begin(), pixels.rgba.end(), 0.0f), 64 * 32 * 4) << "cleared everywhere";
    EXPECT_TRUE(scissorKept);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{8, 8, 4, 4}));
}

}  // namespace

// A few frames of a real photograph at fixed host times and settings: the same frames on every OS the
// plug-in builds for. The program runs under FX_DEMO_CLOCK, so the picture does not depend on how fast
// the machine is. The frame is written to <build>/test-output/photo-frame.png; when QZ_REFERENCE_FRAME
// names another build's frame (scripts/test-windows.sh hands the Linux one to the Windows build), the
// two must agree within a few levels per channel.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/HostFixture.h"

namespace {

constexpr int kTolerance = 3;

class PhotoFrame : public HostFixture {};

TEST_F(PhotoFrame, MatchesTheReferenceFrame) {
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr);
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    auto input = qzhost::HostTexture::FromImage(*photo);
    void* instance = Instantiate(384, 216);
    SetParam(instance, Param("Glow"), 0.8f);
    SetParam(instance, Param("Trail"), 1.0f);
    ASSERT_EQ(Plugin().SetBeat(instance, 128.0f, 0.25f), ffabi::kSuccess);
    for (double time : {10.0, 10.04, 10.08}) {
        ASSERT_EQ(Plugin().SetTime(instance, time), ffabi::kSuccess);
        ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    }
    const qzhost::Image frame = HostTarget()->Read();
    WriteOutputPng("photo-frame", frame);
    // Outlines over a dimmed picture, so two blank frames cannot pass as equal ones.
    size_t bright = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto p = frame.At(x, y);
            bright += std::min({p[0], p[1], p[2]}) > 160;
        }
    }
    EXPECT_GT(bright, size_t(frame.width * frame.height / 100));

    const char* referencePath = std::getenv("QZ_REFERENCE_FRAME");
    if (!referencePath) return;
    const auto reference = qzhost::ReadImage(referencePath, &error);
    ASSERT_TRUE(reference) << error;
    ASSERT_EQ(reference->width, frame.width);
    ASSERT_EQ(reference->height, frame.height);
    int worst = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < frame.rgba.size(); ++i) {
        const int difference = std::abs(int(frame.rgba[i]) - int(reference->rgba[i]));
        worst = std::max(worst, difference);
        beyond += difference > kTolerance;
    }
    EXPECT_LE(worst, kTolerance) << beyond << " of " << frame.rgba.size() << " channel values differ by more";
}

}  // namespace

// A few frames of a real photograph at fixed host times and settings: the same frames on every OS the
// plug-in builds for. The program runs under FX_DEMO_CLOCK, so the picture does not depend on how fast
// the machine is. The frame is written to <build>/test-output/photo-frame.png and must agree within a
// few levels per channel with the committed reference, tests/clock/reference/photo-frame.png, the frame
// this test wrote on Linux (llvmpipe); after a change meant to alter the look, copy the new frame there.
// When QZ_REFERENCE_FRAME names another build's frame (scripts/test-windows.sh hands the Linux one to the
// Windows build), the frame must agree with that one too.
#include <cstdlib>
#include <string>

#include "tests/support/HostFixture.h"
#include "tests/support/ImageCompare.h"

namespace {

constexpr int kTolerance = 3;

class PhotoFrame : public HostFixture {};

void ExpectWithinTolerance(const qzhost::Image& frame, const std::string& referencePath) {
    std::string error;
    const auto reference = qzhost::ReadImage(referencePath, &error);
    ASSERT_TRUE(reference) << error;
    ASSERT_EQ(reference->width, frame.width) << referencePath;
    ASSERT_EQ(reference->height, frame.height) << referencePath;
    size_t beyond = 0;
    for (size_t i = 0; i < frame.rgba.size(); ++i) {
        beyond += std::abs(int(frame.rgba[i]) - int(reference->rgba[i])) > kTolerance;
    }
    EXPECT_LE(qztest::WorstDifference(frame, *reference), kTolerance)
        << referencePath << ": " << beyond << " of " << frame.rgba.size() << " channel values differ by more";
}

TEST_F(PhotoFrame, MatchesTheReferenceFrame) {
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr);
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    auto input = qzhost::HostTexture::FromImage(*photo);
    void* instance = Instantiate(192, 108);
    SetParam(instance, Param("Glow"), 0.8f);
    SetParam(instance, Param("Trail"), 1.0f);
    ASSERT_EQ(Plugin().SetBeat(instance, 128.0f, 0.25f), ffabi::kSuccess);
    for (double time : {10.0, 10.04, 10.08}) {
        ASSERT_EQ(Plugin().SetTime(instance, time), ffabi::kSuccess);
        ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    }
    const qzhost::Image frame = HostTarget()->Read();
    WriteOutputPng("photo-frame", frame);
    ExpectWithinTolerance(frame, QZ_REFERENCE_FRAME_PNG);
    if (const char* otherBuild = std::getenv("QZ_REFERENCE_FRAME")) ExpectWithinTolerance(frame, otherBuild);
}

}  // namespace

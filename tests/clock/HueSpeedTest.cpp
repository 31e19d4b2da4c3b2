// Hue Speed on the host's clock: the knob sets how fast the colours turn, so moving it late in a set
// changes the next frame no more than any frame changes, the clock's wrap does not throw the colours
// round, and frames far apart turn them as fast as frames close together.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/HostFixture.h"
#include "tests/support/ImageCompare.h"

namespace {

using qztest::WorstDifference;

class HueSpeed : public HostFixture {
protected:
    // The last of three frames at these host times; Hue Speed is `lastSpeed` for the last frame.
    qzhost::Image LastFrame(const qzhost::HostTexture& input, const double (&times)[3], float lastSpeed) {
        void* instance = Instantiate(160, 90);
        SetParam(instance, Param("Hue_Speed"), 0.3f);
        for (int i = 0; i < 3; ++i) {
            if (i == 2) SetParam(instance, Param("Hue_Speed"), lastSpeed);
            EXPECT_EQ(Plugin().SetTime(instance, times[i]), ffabi::kSuccess);
            EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
        }
        qzhost::Image frame = HostTarget()->Read();
        Deinstantiate(instance);
        return frame;
    }
};

TEST_F(HueSpeed, LateKnobMovesAndTheClocksWrapChangeTheNextFrameByALevelOrTwo) {
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr);
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    const auto input = qzhost::HostTexture::FromImage(*photo);
    const struct {
        const char* what;
        double steady[3];
        double changed[3];
        float changedSpeed;
    } cases[] = {
        // 0.2 x 3000 s x 0.001 would be 0.6 turns if the knob set the phase.
        {"Hue Speed 0.300 -> 0.301 at 3000 s", {2999.92, 2999.96, 3000.0}, {2999.92, 2999.96, 3000.0}, 0.301f},
        // The host's clock wraps at 4096 s: time x speed x 0.2 would jump by 245.76 turns.
        {"the clock wraps at 4096 s", {4095.92, 4095.96, 4095.999}, {4095.92, 4095.96, 4096.0}, 0.3f},
    };
    for (const auto& c : cases) {
        const qzhost::Image steady = LastFrame(input, c.steady, 0.3f);
        const qzhost::Image changed = LastFrame(input, c.changed, c.changedSpeed);
        EXPECT_LE(WorstDifference(steady, changed), 2) << c.what;
        // Coloured outlines, so two dark pictures cannot pass as equal ones.
        size_t coloured = 0;
        for (int y = 0; y < steady.height; ++y) {
            for (int x = 0; x < steady.width; ++x) {
                const auto p = steady.At(x, y);
                coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
            }
        }
        EXPECT_GT(coloured, size_t(steady.width * steady.height / 50)) << c.what;
    }
}

TEST_F(HueSpeed, FramesASecondApartTurnTheHueAsFastAsFramesAQuarterApart) {
    ASSERT_NE(std::getenv("FX_DEMO_CLOCK"), nullptr);
    std::string error;
    const auto photo = qzhost::ReadImage(std::string(QZ_PHOTO_DIR) + "/astronaut.png", &error);
    ASSERT_TRUE(photo) << error << " (scripts/fetch-photos.sh puts it there)";
    const auto input = qzhost::HostTexture::FromImage(*photo);
    // A still picture, so only the hue differs between the two ways to 4 s: 0.4 turns a second.
    const auto frameAtFourSeconds = [&](double step) {
        void* instance = Instantiate(160, 90);
        SetParam(instance, Param("Hue_Speed"), 2.0f);
        for (double t = 0.0; t <= 4.0; t += step) {
            EXPECT_EQ(Plugin().SetTime(instance, t), ffabi::kSuccess);
            EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
        }
        qzhost::Image frame = HostTarget()->Read();
        Deinstantiate(instance);
        return frame;
    };
    const qzhost::Image seconds = frameAtFourSeconds(1.0);
    const qzhost::Image quarters = frameAtFourSeconds(0.25);
    EXPECT_LE(WorstDifference(seconds, quarters), 1);
    // The comparison can fail: a frame at another hue differs by far more than a level.
    const qzhost::Image later = LastFrame(input, {0.0, 0.25, 0.5}, 2.0f);
    EXPECT_GT(WorstDifference(quarters, later), 20);
}

}  // namespace

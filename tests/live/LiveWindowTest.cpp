// qz-live run as a person runs it, in a window on an X display of the test's own (tests/live/
// under-xvfb.sh starts one and sets DISPLAY), through its automation options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/Image.h"
#include "tests/support/ProgramRun.h"

namespace fs = std::filesystem;

namespace {

const std::string kPhoto = std::string(QZ_PHOTO_DIR) + "/astronaut.png";

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/live/under-xvfb.sh";
        ASSERT_TRUE(fs::exists(kPhoto)) << "scripts/fetch-photos.sh puts the photographs in place";
        folder_ = fs::path(QZ_OUTPUT_DIR) / "test-output" /
                  ("live-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    static qzhost::Image Read(const std::string& path) {
        std::string error;
        std::optional<qzhost::Image> picture = qzhost::ReadImage(path, &error);
        EXPECT_TRUE(picture) << error;
        return picture ? *picture : qzhost::Image{};
    }

    // qz-render's last frame of the same input, size and settings.
    qzhost::Image RenderReference(const std::string& name, int frames, const std::string& size,
                                  const std::vector<std::string>& settings) {
        std::vector<std::string> args = {kPhoto, Path(name + "-%d.png"), "--size", size, "--frames",
                                         std::to_string(frames), "--no-progress"};
        for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
        const ProgramRun run = RunProgram(QZ_RENDER_PATH, args);
        EXPECT_EQ(run.status, 0) << run.output;
        return Read(Path(name + "-" + std::to_string(frames - 1) + ".png"));
    }

    fs::path folder_;
};

struct Difference {
    double mean = 255.0;       // per channel, in 8-bit levels
    double farShare = 1.0;     // share of channels more than 4 levels apart
};

// The picture area of a screenshot (its left, frame.width wide) against a frame qz-render wrote. The
// frame holds straight colour; the window shows the plug-in's premultiplied colour over black.
Difference ComparePictureArea(const qzhost::Image& screenshot, const qzhost::Image& frame) {
    Difference d;
    if (screenshot.height != frame.height || screenshot.width < frame.width) return d;
    double sum = 0.0;
    size_t far = 0, count = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const auto f = frame.At(x, y);
            const auto s = screenshot.At(x, y);
            for (int c = 0; c < 3; ++c) {
                const int shown = (f[c] * f[3] + 127) / 255;
                const int diff = std::abs(shown - s[c]);
                sum += diff;
                far += diff > 4;
                ++count;
            }
        }
    }
    d.mean = sum / static_cast<double>(count);
    d.farShare = static_cast<double>(far) / static_cast<double>(count);
    return d;
}

// Pixels of the column right of the picture area that differ from its most common colour: the
// panel's text and widgets on its background.
double PanelInkShare(const qzhost::Image& screenshot, int pictureWidth) {
    std::map<uint32_t, size_t> colours;
    size_t total = 0;
    for (int y = 0; y < screenshot.height; ++y) {
        for (int x = pictureWidth; x < screenshot.width; ++x) {
            const auto p = screenshot.At(x, y);
            ++colours[(p[0] << 16) | (p[1] << 8) | p[2]];
            ++total;
        }
    }
    size_t background = 0;
    for (const auto& [colour, n] : colours) background = std::max(background, n);
    return total ? 1.0 - static_cast<double>(background) / static_cast<double>(total) : 0.0;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

TEST_F(LiveWindow, ScreenshotShowsTheEffectOfTheSettingsBesideThePanel) {
    const std::vector<std::string> settings = {"Glow=0.8", "Dim=0.1"};
    std::vector<std::string> args = {kPhoto, "--size", "480x270", "--frames", "4", "--screenshot", Path("shot.png")};
    for (const std::string& s : settings) args.insert(args.end(), {"--set", s});
    const ProgramRun run = RunProgram(QZ_LIVE_PATH, args);
    // Nothing printed: no failure and no GL state left changed around any call into the plug-in.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");

    const qzhost::Image shot = Read(Path("shot.png"));
    ASSERT_EQ(shot.height, 270);
    ASSERT_GT(shot.width, 480 + 200) << "no room for the panel";
    const Difference same = ComparePictureArea(shot, RenderReference("settings", 4, "480x270", settings));
    EXPECT_LT(same.mean, 0.5);
    EXPECT_LT(same.farShare, 0.001);
    // The settings made a difference a person sees.
    const Difference plain = ComparePictureArea(shot, RenderReference("defaults", 4, "480x270", {}));
    EXPECT_GT(plain.mean, 8.0);

    const double ink = PanelInkShare(shot, 480);
    EXPECT_GT(ink, 0.05) << "the panel column is nearly empty";
    EXPECT_LT(ink, 0.9);
}

// The calls as a host makes them, seen by a stand-in plug-in file that records each one and passes it on.
TEST_F(LiveWindow, CallsReachThePluginInAHostsOrderAndAResizeFillsTheNewSize) {
    const ProgramRun run =
        RunProgram(QZ_LIVE_PATH,
                   {kPhoto, "--plugin", QZ_RECORDER_PATH, "--size", "320x180", "--set", "Glow=0.8", "--resize-at",
                    "2:400x300", "--frames", "4", "--screenshot", Path("resized.png")},
                   {{"QZ_RECORD_PLUGIN", QZ_PLUGIN_PATH}, {"QZ_RECORD_LOG", Path("calls.txt")}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");

    const std::vector<std::string> calls = ReadLines(Path("calls.txt"));
    ASSERT_FALSE(calls.empty());
    const auto at = [&](const std::string& line, size_t from = 0) {
        const auto found = std::find(calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end(), line);
        return static_cast<size_t>(found - calls.begin());
    };
    EXPECT_EQ(calls.front(), "0");
    const size_t instantiate = at("18 320x180");
    const size_t set = at("8 2 0.8", instantiate);
    const size_t readBack = at("7 2", set);
    const size_t resize = at("23 400x300", instantiate);
    ASSERT_LT(instantiate, calls.size());
    EXPECT_LT(at("34"), instantiate);
    EXPECT_LT(set, at("17")) << "the setting is sent before the first frame";
    EXPECT_LT(readBack, calls.size()) << "the panel reads the stored value back through code 7";
    ASSERT_LT(resize, calls.size());
    // Time and beat before every frame, two frames at each size, then the instance and the plug-in end.
    std::vector<size_t> frames;
    bool time = false, beat = false;
    for (size_t i = instantiate; i < calls.size(); ++i) {
        time |= calls[i] == "20";
        beat |= calls[i] == "38";
        if (calls[i] != "17") continue;
        EXPECT_TRUE(time && beat) << "frame at line " << i << " came without time and beat";
        time = beat = false;
        frames.push_back(i);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_LT(frames[1], resize);
    EXPECT_GT(frames[2], resize);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "19");
    EXPECT_EQ(calls.back(), "2");

    const qzhost::Image shot = Read(Path("resized.png"));
    ASSERT_EQ(shot.height, 300);
    const Difference d = ComparePictureArea(shot, RenderReference("resized", 4, "400x300", {"Glow=0.8"}));
    EXPECT_LT(d.mean, 0.5);
    EXPECT_LT(d.farShare, 0.001);
}

TEST_F(LiveWindow, AFailingFrameShowsItsMessageAndTheRunGoesOn) {
    const ProgramRun run = RunProgram(
        QZ_LIVE_PATH, {kPhoto, "--plugin", QZ_RECORDER_PATH, "--size", "320x180", "--frames", "3", "--screenshot",
                       Path("failing.png")},
        {{"QZ_RECORD_PLUGIN", QZ_PLUGIN_PATH}, {"QZ_RECORD_FAIL", "17"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "qz-live: the plug-in failed this frame (code 17 answered failure) (3 of 3 frames failed)\n");
    const qzhost::Image shot = Read(Path("failing.png"));
    ASSERT_EQ(shot.height, 180);
    // The message box across the top of the picture area: white text on red.
    int red = 0, white = 0;
    for (int y = shot.height - 40; y < shot.height; ++y) {
        for (int x = 0; x < 320; ++x) {
            const auto p = shot.At(x, y);
            red += p[0] > 110 && p[1] < 50 && p[2] < 50;
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    }
    EXPECT_GT(red, 2000);
    EXPECT_GT(white, 100);
}

// A plug-in that leaves a texture bound after every frame: named once, and put right each time, so
// qz-live's own state before the next call is clean again.
TEST_F(LiveWindow, GlStateLeftChangedByThePluginIsNamedOnceAndPutRight) {
    const ProgramRun run = RunProgram(
        QZ_LIVE_PATH, {kPhoto, "--plugin", QZ_RECORDER_PATH, "--size", "320x180", "--frames", "3", "--screenshot",
                       Path("dirty.png")},
        {{"QZ_RECORD_PLUGIN", QZ_PLUGIN_PATH}, {"QZ_RECORD_DIRTY", "17"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("qz-live: GL state left by code 17: texture unit 0: GL_TEXTURE_2D bound to ", 0), 0u)
        << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

TEST_F(LiveWindow, FailuresToStartPrintOneLineAndExitNonZero) {
    std::ofstream(Path("clip.mp4")) << "not looked at: ffprobe is missing";
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> environment;
        int status;
        std::string line;  // the start of the one line printed
    } cases[] = {
        {{Path("no-such-picture.png")}, {}, 1, "qz-live: input not found: " + Path("no-such-picture.png")},
        {{Path("clip.mp4"), "--ffmpeg", Path("bin/ffmpeg")},
         {},
         1,
         "qz-live: cannot read " + Path("clip.mp4") + " as a picture or a video: " + Path("bin/ffprobe") + " not found"},
        {{kPhoto, "--set", "Glw=1"}, {}, 2, "qz-live: unknown parameter \"Glw\" (did you mean \"Glow\"?)"},
        {{kPhoto, "--frames", "0"}, {}, 2, "qz-live: --frames needs a whole number above 0, not \"0\""},
        {{kPhoto, "--plugin", QZ_RECORDER_PATH, "--size", "320x180", "--frames", "1"},
         {{"QZ_RECORD_PLUGIN", QZ_PLUGIN_PATH}, {"QZ_RECORD_FAIL", "18"}},
         1,
         std::string("qz-live: the plug-in ") + QZ_RECORDER_PATH +
             " failed to instantiate for a 320x180 output (code 18 answered failure)"},
        {{kPhoto, "--frames", "1"},
         {{"MESA_GL_VERSION_OVERRIDE", "3.3"}},
         1,
         "qz-live: cannot open a window with an OpenGL 4.1 core context: "},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram(QZ_LIVE_PATH, c.args, c.environment);
        EXPECT_EQ(run.status, c.status) << c.line << "\n" << run.output;
        EXPECT_EQ(run.output.rfind(c.line, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(run.output.back(), '\n');
    }
}

}  // namespace

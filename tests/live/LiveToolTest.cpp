// qz-live's parts that need no window: its command line, the parameter controls against the built
// plug-in, and the inputs it plays.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Image.h"
#include "tests/support/HostFixture.h"
#include "tests/support/ProgramRun.h"
#include "tools/common/Parameters.h"
#include "tools/live/Controls.h"
#include "tools/live/LiveInput.h"
#include "tools/live/LiveOptions.h"

namespace fs = std::filesystem;

namespace {

using qzlive::LiveInput;
using qzlive::LiveOptions;
using qzlive::ParseLiveArguments;

// One call gives the options together, so a value that lands in the wrong field shows up. The
// ending .PNG passes in capitals, and the resize after frame 2 is allowed because 6 frames are
// asked for.
TEST(LiveOptions, ReadsEveryOption) {
    LiveOptions o;
    std::string error;
    // A setting may come as two arguments or joined by an equals sign. In "--set=Glow=0.8" the
    // first equals sign ends the option and the second ends the name, so the name read is Glow.
    ASSERT_TRUE(ParseLiveArguments({"clip.mov", "--set", "Render Scale=50%", "--set=Glow=0.8", "--bpm", "128", "--size",
                                    "640x360", "--plugin", "p.so", "--ffmpeg", "/opt/ffmpeg", "--frames", "6",
                                    "--screenshot", "shot.PNG", "--resize-at", "2:800x450"},
                                   &o, &error))
        << error;
    EXPECT_EQ(o.input, "clip.mov");
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0].name, "Render Scale");
    EXPECT_EQ(o.settings[0].value, "50%");
    EXPECT_EQ(o.settings[1].name, "Glow");
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_EQ(o.ffmpeg, "/opt/ffmpeg");
    EXPECT_EQ(o.frames, 6);
    EXPECT_EQ(o.screenshot, "shot.PNG");
    EXPECT_EQ(o.resizeAfter, 2);
    EXPECT_EQ(o.resizeWidth, 800);
    EXPECT_EQ(o.resizeHeight, 450);

    // The same object goes in again while it still holds clip.mov, so an empty input here also
    // shows that a parse does not keep the earlier one.
    ASSERT_TRUE(ParseLiveArguments({}, &o, &error)) << error;
    EXPECT_EQ(o.input, "") << "no input: the test pattern";
    ASSERT_TRUE(ParseLiveArguments({"--webcam"}, &o, &error)) << error;
    EXPECT_EQ(o.input, "/dev/video0");
}

// Messages are compared whole, so a change of wording in the parser has to be made here too. The
// boundary cases matter most: frame 0 is no valid resize frame, and a resize after frame 2 of 2 is
// refused because no frame would follow it.
TEST(LiveOptions, RejectsBadArgumentsWithOneClearReason) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"a.png", "b.png"}, "too many arguments: \"b.png\""},
        {{"a.png", "--webcam"}, "give an input or --webcam, not both"},
        {{""}, "the input's name is empty"},
        {{"--set", "Glow"}, "--set needs NAME=VALUE, not \"Glow\""},
        {{"--bpm", "0"}, "--bpm needs a tempo above 0 and at most 1000, not \"0\""},
        {{"--size", "640"}, "--size needs WIDTHxHEIGHT, each 1 to 16384, not \"640\""},
        {{"--frames", "-2"}, "--frames needs a whole number above 0, not \"-2\""},
        {{"--frames", "2", "--screenshot", "shot.jpg"}, "--screenshot needs a file name ending in .png, not \"shot.jpg\""},
        {{"--screenshot", "shot.png"}, "--screenshot needs --frames"},
        {{"--frames", "4", "--resize-at", "2-640x360"}, "--resize-at needs FRAME:WIDTHxHEIGHT, such as 3:640x360, not \"2-640x360\""},
        {{"--frames", "4", "--resize-at", "0:640x360"}, "--resize-at needs FRAME:WIDTHxHEIGHT, such as 3:640x360, not \"0:640x360\""},
        {{"--frames", "2", "--resize-at", "2:640x360"}, "--resize-at needs --frames above its frame number"},
        {{"--webcam=yes"}, "--webcam takes no value"},
        {{"--fullscreen"}, "unknown option \"--fullscreen\"; --help lists them"},
    };
    for (const auto& c : cases) {
        LiveOptions o;
        // A fresh string for each case, so the message of an earlier case cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(ParseLiveArguments(c.args, &o, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

// The controls against the built plug-in, every call checked against the host's GL contract.
class LiveControls : public HostFixture {
protected:
    // Gives the position within the controls, which is what Value, Text, Set and Reset take. The
    // plug-in's own number for the parameter is Info(i).index.
    size_t Find(const qzlive::Controls& controls, const std::string& shown) {
        for (size_t i = 0; i < controls.Count(); ++i)
            if (controls.Info(i).displayName == shown) return i;
        // A function that returns a value cannot use a fatal assertion, so the failure is recorded
        // and the test carries on with parameter 0.
        ADD_FAILURE() << "no parameter " << shown;
        return 0;
    }
};

TEST_F(LiveControls, ShowWhatThePluginStoredAndPutDefaultsBack) {
    void* instance = Instantiate(64, 36);
    ASSERT_NE(instance, nullptr);
    qzlive::Controls controls(Plugin(), instance, qztools::DescribeParameters(Plugin(), instance));
    // The exact count of the plug-in's parameters: adding or removing one means changing this
    // number.
    ASSERT_EQ(controls.Count(), 21u);
    const size_t glow = Find(controls, "Glow");
    const size_t scale = Find(controls, "Render Scale");
    EXPECT_FLOAT_EQ(controls.Value(glow), 0.35f);
    EXPECT_EQ(controls.Text(glow), "0.350");
    EXPECT_EQ(controls.Text(scale), "Auto");

    EXPECT_TRUE(controls.Set(glow, 0.8f));
    EXPECT_TRUE(controls.Set(scale, 3.0f));
    // Read from the plug-in itself, past the controls, so a value merely remembered by the
    // controls would not be enough.
    EXPECT_FLOAT_EQ(GetParam(instance, controls.Info(glow).index), 0.8f);
    EXPECT_FLOAT_EQ(controls.Value(glow), 0.8f);
    EXPECT_EQ(controls.Text(glow), "0.800");
    // An option is set by its number and shown by its name: 3 is stored, "50%" is shown.
    EXPECT_EQ(controls.Text(scale), "50%");
    // A value the plug-in refuses leaves what it stored on show.
    EXPECT_FALSE(controls.Set(glow, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(controls.Text(glow), "0.800");

    EXPECT_TRUE(controls.Reset(glow));
    EXPECT_EQ(controls.Text(glow), "0.350");
    // Resetting one parameter leaves the others alone, so the scale keeps its 50%.
    EXPECT_EQ(controls.Text(scale), "50%");
    // Glow is moved off its default again so that ResetAll has two parameters to put back, this
    // one and the scale.
    EXPECT_TRUE(controls.Set(glow, 0.9f));
    EXPECT_TRUE(controls.ResetAll());
    for (size_t i = 0; i < controls.Count(); ++i)
        EXPECT_FLOAT_EQ(controls.Value(i), controls.Info(i).defaultValue) << controls.Info(i).displayName;
    EXPECT_EQ(controls.Text(scale), "Auto");
}

class LiveInputs : public ::testing::Test {
protected:
    // The folder is named after the running test and emptied first. A still-qz-live-001.png left
    // by an earlier run would otherwise push the first expected screenshot name on to 002. Nothing
    // removes the folder afterwards, so its files can be looked at.
    void SetUp() override {
        folder_ = fs::path(QZ_OUTPUT_DIR) / "test-output" /
                  ("live-input-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // A failed open is recorded here with its reason but still returns null, so callers assert on
    // the result before using it.
    std::unique_ptr<LiveInput> Open(const std::string& path) {
        std::string error;
        std::unique_ptr<LiveInput> input = LiveInput::Open(path, "ffmpeg", &error);
        EXPECT_TRUE(input) << error;
        return input;
    }

    fs::path folder_;
};

TEST_F(LiveInputs, TestPatternMovesWithTheClockOnly) {
    std::unique_ptr<LiveInput> input = Open("");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->Name(), "test pattern");
    qzhost::Image first, later;
    std::string error;
    ASSERT_EQ(input->Advance(2.0, &first, &error), LiveInput::Update::New);
    EXPECT_EQ(input->Advance(2.0, &later, &error), LiveInput::Update::Same);
    ASSERT_EQ(input->Advance(2.5, &later, &error), LiveInput::Update::New);
    // Equal widths first, so the difference in bytes below comes from the drawing and not from
    // another width.
    ASSERT_EQ(first.width, later.width);
    EXPECT_NE(first.rgba, later.rgba);
    EXPECT_EQ(fs::path(input->ScreenshotPath()).parent_path(), fs::path()) << "the working folder";
}

TEST_F(LiveInputs, StillPictureIsGivenOnceAndScreenshotsGoBesideIt) {
    std::string error;
    ASSERT_TRUE(qzhost::WritePng(Path("still.png"), qzhost::Image::Filled(8, 4, {10, 200, 30, 255}), &error)) << error;
    std::unique_ptr<LiveInput> input = Open(Path("still.png"));
    ASSERT_TRUE(input);
    qzhost::Image picture;
    ASSERT_EQ(input->Advance(0.0, &picture, &error), LiveInput::Update::New);
    EXPECT_EQ(picture.At(3, 2), (std::array<uint8_t, 4>{10, 200, 30, 255}));
    EXPECT_EQ(input->Advance(5.0, &picture, &error), LiveInput::Update::Same);
    EXPECT_EQ(input->Name(), "still.png");
    EXPECT_EQ(input->ScreenshotPath(), Path("still-qz-live-001.png"));
    // The temporary stream closes at the end of this statement, so the file exists when the next
    // name is asked for and 001 counts as taken.
    std::ofstream(Path("still-qz-live-001.png")) << "taken";
    EXPECT_EQ(input->ScreenshotPath(), Path("still-qz-live-002.png"));
}

// Five numbered frames at 10 fps, stored without loss so a frame decoded twice is the same.
TEST_F(LiveInputs, VideoFollowsTheClockAtItsOwnRateAndStartsAgainAtItsEnd) {
    // Started through env, which finds ffmpeg on the PATH. Five frames at 10 fps make a clip of
    // 0.5 s.
    const ProgramRun made = RunProgram("/usr/bin/env", {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc=size=64x48:rate=10", "-frames:v", "5", "-c:v", "ffv1",
                                                        Path("five.mkv")});
    ASSERT_EQ(made.status, 0) << made.output;
    std::unique_ptr<LiveInput> input = Open(Path("five.mkv"));
    ASSERT_TRUE(input);
    EXPECT_NEAR(input->FrameStep(), 0.1, 1e-9);
    std::string error;
    qzhost::Image frame0, frame1, picture;
    // The video starts at the first time asked for, whatever the clock says then.
    ASSERT_EQ(input->Advance(7.0, &frame0, &error), LiveInput::Update::New) << error;
    // 0.05 s after the start is half a frame step, so frame 0 is still the one to show.
    EXPECT_EQ(input->Advance(7.05, &picture, &error), LiveInput::Update::Same);
    // In doubles 7.1 - 7.0 comes out a hair under 0.1, so simply cutting off the fraction of
    // elapsed time over step would stay at frame 0. Frame 1 is due here.
    ASSERT_EQ(input->Advance(7.1, &frame1, &error), LiveInput::Update::New) << error;
    // Frames 0 and 1 must differ, or the two comparisons after the wrap could not tell them apart.
    EXPECT_NE(frame0.rgba, frame1.rgba);
    // 0.5 s is five steps, and 5 modulo 5 is frame 0. The clock jumps here from frame 1 past
    // frames 2 to 4 and over the end in one call.
    ASSERT_EQ(input->Advance(7.5, &picture, &error), LiveInput::Update::New) << error;
    EXPECT_EQ(picture.rgba, frame0.rgba) << "frame 5 of five is the first again";
    // 0.6 s is six steps, and 6 modulo 5 is frame 1, so the second round keeps the same rate.
    ASSERT_EQ(input->Advance(7.6, &picture, &error), LiveInput::Update::New) << error;
    EXPECT_EQ(picture.rgba, frame1.rgba);
}

TEST_F(LiveInputs, WhatCannotPlaySaysWhy) {
    const struct {
        std::string path;
        std::string message;  // the start of it
    } cases[] = {
        {Path("missing.png"), "input not found: " + Path("missing.png")},
        {"/dev/video-none", "no camera at /dev/video-none"},
        {folder_.string(), "cannot play " + folder_.string() + ": give a picture, a video file or a camera device"},
        // A character device that is no camera goes the camera's way, to ffmpeg's v4l2 input.
        {"/dev/null", "cannot open the camera /dev/null: "},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(LiveInput::Open(c.path, "ffmpeg", &error));
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The camera message ends in a reason that is left open here.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

}  // namespace

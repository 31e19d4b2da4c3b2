// qz-render: its command line and parameter settings in-process, then the program itself run as a
// child process for its failures and one short render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Image.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "tests/support/HostFixture.h"
#include "tests/support/ProgramRun.h"
#include "tools/render/Options.h"

namespace fs = std::filesystem;

namespace {

using qztools::ParamSetting;
using qzrender::ParseArguments;
using qzrender::RenderOptions;
using qztools::ResolvedSetting;
using qztools::ResolveSetting;

// Both ways of giving an option appear here, "--fps 25" and "--start=2.5". In "--set=Glow=0.8" the
// first equals sign ends the option name and the next one splits the setting, which gives the name
// Glow and the value 0.8. Settings must keep their command-line order, because they are checked by
// position.
TEST(RenderOptions, ReadsEveryOption) {
    RenderOptions o;
    std::string error;
    ASSERT_TRUE(ParseArguments({"in.png", "--set", "Render Scale=50%", "--set=Glow=0.8", "--fps", "25", "--start=2.5",
                                "--frames", "12", "--bpm", "128", "--beats-per-bar", "3", "--size", "640x360",
                                "--plugin", "p.so", "--ffmpeg", "/opt/ffmpeg", "--no-progress", "out/%04d.png"},
                               &o, &error))
        << error;
    EXPECT_EQ(o.input, "in.png");
    EXPECT_EQ(o.output, "out/%04d.png");
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_EQ(o.settings[0].name, "Render Scale");
    EXPECT_EQ(o.settings[0].value, "50%");
    EXPECT_EQ(o.settings[1].name, "Glow");
    EXPECT_EQ(o.settings[1].value, "0.8");
    EXPECT_DOUBLE_EQ(o.fps, 25.0);
    EXPECT_DOUBLE_EQ(o.start, 2.5);
    EXPECT_EQ(o.frames, 12);
    EXPECT_DOUBLE_EQ(o.bpm, 128.0);
    EXPECT_EQ(o.beatsPerBar, 3);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.plugin, "p.so");
    EXPECT_EQ(o.ffmpeg, "/opt/ffmpeg");
    EXPECT_EQ(o.progress, qzrender::ProgressMode::Never);

    // The same o is parsed into again while it still holds in.png and the output pattern. A bare
    // --list must succeed all the same, although --list together with an input is refused, so a
    // parse may judge only the arguments of its own call.
    ASSERT_TRUE(ParseArguments({"--list"}, &o, &error)) << error;
    EXPECT_TRUE(o.list);
    // After a bare "--" a leading dash no longer marks an option, so a file name that starts with
    // one can still be given as input.
    ASSERT_TRUE(ParseArguments({"--", "-odd name.png", "out.mp4"}, &o, &error)) << error;
    EXPECT_EQ(o.input, "-odd name.png");
}

TEST(RenderOptions, RejectsBadArgumentsWithOneClearReason) {
    // Every row must give exactly the message beside it, so rewording a message in the parser
    // means changing it here too. "0x10" is refused because it reads as width 0 and height 10, and
    // 0 is below the smallest allowed size of 1; it must not pass as a hexadecimal number.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"in.png", "out.png", "--set", "Glow"}, "--set needs NAME=VALUE, not \"Glow\""},
        {{"in.png", "out.png", "--set", "=1"}, "--set needs NAME=VALUE, not \"=1\""},
        {{"in.png", "out.png", "--set"}, "--set needs a value"},
        {{"in.png", "out.png", "--frames", "0"}, "--frames needs a whole number above 0, not \"0\""},
        {{"in.png", "out.png", "--frames", "2.5"}, "--frames needs a whole number above 0, not \"2.5\""},
        {{"in.png", "out.png", "--fps", "fast"}, "--fps needs a frame rate above 0 and at most 1000, not \"fast\""},
        {{"in.png", "out.png", "--start", "-1"}, "--start needs seconds, 0 or more, not \"-1\""},
        {{"in.png", "out.png", "--size", "640"}, "--size needs WIDTHxHEIGHT, each 1 to 16384, not \"640\""},
        {{"in.png", "out.png", "--size", "0x10"}, "--size needs WIDTHxHEIGHT, each 1 to 16384, not \"0x10\""},
        {{"in.png", "out.png", "--frames", "3", "--duration", "1"}, "give --frames or --duration, not both"},
        {{"in.png", "out.png", "--colour", "red"}, "unknown option \"--colour\"; --help lists them"},
        {{"in.png", "out.png", "--list=yes"}, "--list takes no value"},
        {{"--list", "in.png"}, "--list takes no input or output"},
        {{}, "no input and output given"},
        {{"in.png"}, "no output given"},
        {{"in.png", "out.png", "extra.png"}, "too many arguments: \"extra.png\""},
    };
    // Options and error text are fresh for each row, so a message left by one row cannot satisfy
    // the next. The expected message doubles as the label when a row is wrongly accepted.
    for (const auto& c : cases) {
        RenderOptions o;
        std::string error;
        EXPECT_FALSE(ParseArguments(c.args, &o, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

// The table the built plug-in shows a host; it needs no GL context.
// Display names are an instance's answer, so the table is read with one instance alive.
class RenderSettings : public HostFixture {
protected:
    // The base set-up has to come first, because the next line already asks the fixture for the
    // plug-in and for a 64 by 36 instance of it.
    void SetUp() override {
        HostFixture::SetUp();
        table_ = qztools::DescribeParameters(Plugin(), Instantiate(64, 36));
    }

    // Filled anew for every test. The tests hand it to ResolveSetting and ParameterListText, and
    // the expected indices are tied to the plug-in's parameter order: inserting a parameter before
    // Render Scale would move it from 20 and break the rows below.
    std::vector<qztools::ParamInfo> table_;
};

// Names match without regard to case, and an underscore stands for a space. A choice resolves to
// the position of its label counted from 0: Render Scale offers Auto, Full, 75% and 50%, so "50%"
// gives 3 and "full" gives 1. The position itself is accepted too, which is why "0" means Auto,
// and a number may carry a plus sign.
TEST_F(RenderSettings, NamesAsShownOrWithUnderscoresAndLabelsOrNumbers) {
    const struct {
        ParamSetting setting;
        uint32_t index;
        float value;
    } cases[] = {
        {{"Render Scale", "50%"}, 20, 3.0f},
        {{"Render_Scale", "75%"}, 20, 2.0f},
        {{"render scale", "full"}, 20, 1.0f},
        {{"Render Scale", "0"}, 20, 0.0f},
        {{"Glow", "0.8"}, 2, 0.8f},
        {{"Hue Speed", "+2"}, 0, 2.0f},
        {{"Hue_Speed", "0"}, 0, 0.0f},
        {{"Motion Decay", "0.99"}, 7, 0.99f},
        {{"Material", "Leaf Paper"}, 14, 4.0f},
        {{"Scope", "Person"}, 17, 1.0f},
        {{"Mask Source", "Alpha (QorAlpha)"}, 18, 0.0f},
    };
    for (const auto& c : cases) {
        ResolvedSetting resolved;
        std::string error;
        // A failed lookup ends the test here, since the checks after it would only read a result
        // that was never filled in.
        ASSERT_TRUE(ResolveSetting(c.setting, table_, &resolved, &error)) << c.setting.name << ": " << error;
        EXPECT_EQ(resolved.index, c.index) << c.setting.name;
        // Values such as 0.8 and 0.99 have no exact binary form, so the comparison allows the few
        // units of rounding that a float parse may leave.
        EXPECT_FLOAT_EQ(resolved.value, c.value) << c.setting.name << "=" << c.setting.value;
        EXPECT_FALSE(resolved.isText);
    }
}

// A near miss earns a suggestion: "Glw" lacks one letter and "Scael" has two swapped, while
// "Brightness" resembles no parameter and gets none. The message quotes the display name even when
// the setting was typed with an underscore. "nan" needs a row of its own because each comparison
// with it is false, so a test for "below the minimum or above the maximum" would let it through.
TEST_F(RenderSettings, BadNamesAndValuesSayWhatWouldDo) {
    const struct {
        ParamSetting setting;
        const char* message;
    } cases[] = {
        {{"Glw", "1"}, "unknown parameter \"Glw\" (did you mean \"Glow\"?); --list shows every parameter"},
        {{"Render Scael", "50%"},
         "unknown parameter \"Render Scael\" (did you mean \"Render Scale\"?); --list shows every parameter"},
        {{"Brightness", "1"}, "unknown parameter \"Brightness\"; --list shows every parameter"},
        {{"Glow", "1.5"}, "\"Glow\" takes a number from 0 to 1, not \"1.5\""},
        {{"Glow", "-0.1"}, "\"Glow\" takes a number from 0 to 1, not \"-0.1\""},
        {{"Glow", "bright"}, "\"Glow\" takes a number from 0 to 1, not \"bright\""},
        {{"Glow", "nan"}, "\"Glow\" takes a number from 0 to 1, not \"nan\""},
        {{"Glow", ""}, "\"Glow\" takes a number from 0 to 1, not \"\""},
        {{"Thickness", "0.4"}, "\"Thickness\" takes a number from 0.5 to 5, not \"0.4\""},
        {{"Render Scale", "40%"},
         "\"Render Scale\" takes one of \"Auto\", \"Full\", \"75%\", \"50%\" (or its number, 0 to 3), not \"40%\""},
        {{"Render_Scale", "4"},
         "\"Render Scale\" takes one of \"Auto\", \"Full\", \"75%\", \"50%\" (or its number, 0 to 3), not \"4\""},
        {{"Scope", "1.5"}, "\"Scope\" takes one of \"Full Frame\", \"Person\" (or its number, 0 to 1), not \"1.5\""},
    };
    for (const auto& c : cases) {
        ResolvedSetting resolved;
        std::string error;
        EXPECT_FALSE(ResolveSetting(c.setting, table_, &resolved, &error)) << c.setting.name << "=" << c.setting.value;
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(RenderSettings, ListShowsNamesDefaultsAndLabels) {
    ASSERT_EQ(table_.size(), 21u);
    const std::string list = qztools::ParameterListText(table_);
    std::vector<std::string> lines;
    // Only text that ends in a newline becomes a line, so a list whose last row lacked one would
    // yield 21 lines and fail the count.
    for (size_t begin = 0, end; (end = list.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(list.substr(begin, end - begin));
    ASSERT_EQ(lines.size(), 22u);  // a heading and one line per parameter
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix. The space after the name keeps a longer name that begins with Glow from
    // passing.
    EXPECT_EQ(lines[3].rfind("Glow ", 0), 0u);
    EXPECT_NE(lines[3].find("0.35"), std::string::npos);
    EXPECT_EQ(lines[21].rfind("Render Scale ", 0), 0u);
    // The two spaces tell the default column from the list of labels, where "Auto" is followed by
    // a single space and a bar.
    EXPECT_NE(lines[21].find("\"Auto\"  "), std::string::npos);  // the default
    EXPECT_NE(lines[21].find("\"Auto\" | \"Full\" | \"75%\" | \"50%\""), std::string::npos);
    // The underscored spelling must be listed as well, as it can be typed on a command line
    // without quotes.
    EXPECT_NE(lines[21].find("Render_Scale"), std::string::npos);
}

// Switches, whole numbers and text are kinds this plug-in does not use; a hand-made table covers them.
TEST(RenderSettingKinds, SwitchesWholeNumbersAndText) {
    std::vector<qztools::ParamInfo> table(3);
    table[0].name = table[0].displayName = "Invert";
    table[0].type = ffabi::kParamBoolean;
    table[1].index = 1;
    // This is the one entry whose two names differ. It is looked up below both as Cell_Count and
    // as Cell Count, and the error must quote the display name.
    table[1].name = "Cell_Count";
    table[1].displayName = "Cell Count";
    table[1].type = ffabi::kParamInteger;
    table[1].min = 1;
    table[1].max = 8;
    table[2].index = 2;
    table[2].name = table[2].displayName = "Caption";
    table[2].type = ffabi::kParamText;

    ResolvedSetting r;
    std::string error;
    ASSERT_TRUE(ResolveSetting({"Invert", "On"}, table, &r, &error)) << error;
    EXPECT_EQ(r.value, 1.0f);
    ASSERT_TRUE(ResolveSetting({"invert", "false"}, table, &r, &error)) << error;
    EXPECT_EQ(r.value, 0.0f);
    // Only the error text is checked after a refusal; r may still hold the result of the call
    // before, so nothing is read from it.
    EXPECT_FALSE(ResolveSetting({"Invert", "maybe"}, table, &r, &error));
    EXPECT_EQ(error, "\"Invert\" is a switch: give on or off, not \"maybe\"");
    // 8 is the upper limit itself, so the range includes its ends.
    ASSERT_TRUE(ResolveSetting({"Cell_Count", "8"}, table, &r, &error)) << error;
    EXPECT_EQ(r.index, 1u);
    EXPECT_EQ(r.value, 8.0f);
    EXPECT_FALSE(ResolveSetting({"Cell Count", "2.5"}, table, &r, &error));
    EXPECT_EQ(error, "\"Cell Count\" takes a whole number from 1 to 8, not \"2.5\"");
    // Text is taken as it stands, equals sign included, and comes back in r.text with isText set,
    // where the other kinds deliver a number in r.value.
    ASSERT_TRUE(ResolveSetting({"Caption", "Hello=World"}, table, &r, &error)) << error;
    EXPECT_TRUE(r.isText);
    EXPECT_EQ(r.index, 2u);
    EXPECT_EQ(r.text, "Hello=World");
}

// Callers compare the returned status with the program's exit codes: 0 for a finished render, 1
// when an input or the encoder fails, 2 for a setting that cannot be resolved. The returned output
// is where they look for the error messages.
ProgramRun RunRender(const std::vector<std::string>& args) { return RunProgram(QZ_RENDER_PATH, args); }

class RenderToolProgram : public ::testing::Test {
protected:
    // Each test gets a folder named after itself, so tests do not see each other's files. It is
    // emptied first because the tests compare its whole contents, and a file left by an earlier
    // run would fail them. Nothing clears it afterwards, so the results stay for a look.
    void SetUp() override {
        folder_ = fs::path(QZ_OUTPUT_DIR) / "test-output" /
                  ("render-tool-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Directory iteration has no defined order, so the names are sorted to compare equal to a
    // literal list. The walk does not descend: a subfolder shows up as one name, without its
    // contents.
    std::vector<std::string> FolderContents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A small picture with edges for the effect to draw: a bright disc and a bar on dark blue.
    std::string WriteInput() const {
        qzhost::Image picture = qzhost::Image::Filled(96, 64, {20, 30, 90, 255});
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 96; ++x) {
                // The disc is centred on (30, 32). The comparison is strict, so on row 32 the
                // pixel at x = 12 gives 18 * 18 and stays outside, and the rim begins at x = 13.
                // The render test samples that row.
                const bool disc = (x - 30) * (x - 30) + (y - 32) * (y - 32) < 18 * 18;
                const bool bar = x >= 64 && x < 76 && y >= 8 && y < 56;
                // Three bytes are written, so the colour changes and the alpha of 255 from the
                // fill remains.
                if (disc || bar) std::fill_n(picture.Pixel(x, y), 3, uint8_t{230});
            }
        }
        std::string error;
        const std::string path = Path("input.png");
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a string, hence EXPECT.
        EXPECT_TRUE(qzhost::WritePng(path, picture, &error)) << error;
        return path;
    }

    fs::path folder_;
};

// The input is deliberately not written, so the folder must end up entirely empty, without even an
// unfinished out.png.
TEST_F(RenderToolProgram, MissingInputFailsWithItsNameAndWritesNothing) {
    const ProgramRun run = RunRender({Path("no-such-picture.png"), Path("out.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "qz-render: input not found: " + Path("no-such-picture.png") + "\n");
    EXPECT_TRUE(FolderContents().empty());
}

// The input does exist, so the setting is the only thing wrong. Status 2 and a folder that still
// holds just the input show that the setting was refused before any output was created.
TEST_F(RenderToolProgram, BadSettingFailsBeforeAnyWork) {
    const std::string input = WriteInput();
    ProgramRun run = RunRender({input, Path("out.png"), "--set", "Glw=1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "qz-render: unknown parameter \"Glw\" (did you mean \"Glow\"?); --list shows every parameter\n");
    run = RunRender({input, Path("out.png"), "--set", "Render Scale=40%"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("\"Render Scale\" takes one of"), std::string::npos) << run.output;
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"input.png"});
}

TEST_F(RenderToolProgram, MissingFfmpegLeavesNoPartialVideo) {
    const std::string input = WriteInput();
    const ProgramRun run = RunRender({input, Path("out.mp4"), "--frames", "2", "--ffmpeg", Path("no-ffmpeg-here")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(Path("no-ffmpeg-here") + " not found"), std::string::npos) << run.output;
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"input.png"});
}

// An encoder that starts writing its output and then fails, as ffmpeg does on a full disc.
TEST_F(RenderToolProgram, FailingFfmpegLeavesNoPartialVideo) {
    const std::string input = WriteInput();
    // The bin folder lies inside the test folder, so it has to appear in the listing compared at
    // the end.
    fs::create_directories(Path("bin"));
    const std::string fake = Path("bin/ffmpeg");
    {
        std::FILE* script = std::fopen(fake.c_str(), "w");
        ASSERT_NE(script, nullptr);
        // The loop leaves the last argument in the variable last, and the expansion strips a
        // leading "file:", so "file:/x/out.mp4" becomes "/x/out.mp4". The script then really
        // writes a few bytes there before failing; without that the test could not tell whether
        // the program removes a partial file.
        std::fputs("#!/bin/sh\nfor a; do last=$a; done\necho half > \"${last#file:}\"\n"
                   "echo 'Error writing trailer: No space left on device' >&2\nexit 1\n",
                   script);
        // The script has to be closed before it is run: until then its text may sit in the buffer,
        // and Linux refuses to execute a file that is open for writing.
        std::fclose(script);
    }
    // A file made by fopen has no execute permission, so it must be granted before the program can
    // start the script.
    fs::permissions(fake, fs::perms::owner_all);
    const ProgramRun run = RunRender({input, Path("out.mp4"), "--frames", "2", "--ffmpeg", fake});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "qz-render: cannot write " + Path("out.mp4") +
                              ": ffmpeg failed (exit status 1): Error writing trailer: No space left on device\n");
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    EXPECT_EQ(FolderContents(), (std::vector<std::string>{"bin", "input.png"}));
}

TEST_F(RenderToolProgram, RendersAStillPictureToNumberedPngFrames) {
    const std::string input = WriteInput();
    // The pattern is filled with the frame number counted from 0, so two frames give frame-00.png
    // and frame-01.png.
    const ProgramRun run = RunRender({input, Path("frame-%02d.png"), "--frames", "2", "--set", "Glow=0.8", "--no-progress"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(FolderContents(), (std::vector<std::string>{"frame-00.png", "frame-01.png", "input.png"}));
    std::string error;
    const std::optional<qzhost::Image> in = qzhost::ReadImage(input, &error);
    ASSERT_TRUE(in) << error;
    for (const char* name : {"frame-00.png", "frame-01.png"}) {
        const std::optional<qzhost::Image> out = qzhost::ReadImage(Path(name), &error);
        ASSERT_TRUE(out) << error;
        ASSERT_EQ(out->width, 96);
        ASSERT_EQ(out->height, 64);
        // The neon look: the flat inside of the disc becomes dim grey, its rim a bright line.
        EXPECT_NE(out->rgba, in->rgba) << name;
        // This is the centre of the disc. In the input its channels add up to 3 * 230 = 690; after
        // the effect the sum must be below 480.
        const auto inside = out->At(30, 32);
        EXPECT_LT(inside[0] + inside[1] + inside[2], 3 * 160) << name;
        int brightest = 0;
        for (int x = 8; x < 30; ++x) {
            const auto p = out->At(x, 32);
            // The smallest channel stands for the pixel, so only a nearly colourless bright line
            // counts: (255, 40, 40) would score 40. The scan from x = 8 to 29 crosses the left rim
            // at 13 and leaves room for the line to lie a little to either side.
            brightest = std::max(brightest, std::min({int(p[0]), int(p[1]), int(p[2])}));
        }
        EXPECT_GE(brightest, 150) << name << ": no bright line across the disc's left rim";
    }
}

}  // namespace

/*
 * Holds the command-line help and turns the argument list into a RenderOptions. ParseArguments
 * first lets SplitArguments separate options from positional arguments, then checks each value in
 * the order given, and last checks rules that span several options. The caller's options are
 * written only when everything has passed; otherwise they stay as they were and the error string
 * says why.
 */
#include "tools/render/Options.h"

#include "tools/common/CommandLine.h"

namespace qzrender {

// The text contains sequences such as %04d, so it must be printed as data and not passed as a
// printf format. Its option names and limits are written out by hand and have to be kept in step
// with ParseArguments.
std::string UsageText() {
    return "usage: qz-render [options] INPUT OUTPUT\n"
           "       qz-render --list [--plugin FILE]\n"
           "\n"
           "Runs every frame of INPUT through the Qor Zentrelle plug-in, as a host does, and writes OUTPUT.\n"
           "\n"
           "INPUT   a picture (png, jpg, bmp, tga), a numbered sequence given as a pattern such as\n"
           "        shots/frame-%04d.png, a folder of pictures (taken in name order), or a video file.\n"
           "OUTPUT  a .png file (one frame), a pattern such as out/frame-%04d.png, a folder (ending in /),\n"
           "        or a video file (.mp4, .mov, .mkv, .webm, .gif, ...). Missing folders are created.\n"
           "\n"
           "Options:\n"
           "  --set NAME=VALUE   set a parameter by its name as a host shows it (\"Render Scale=50%\") or by\n"
           "                     its underscore name (Render_Scale=50%); option labels or numbers\n"
           "  --list             print the parameters, their ranges, labels and defaults\n"
           "  --frames N         frames to render (default: every input frame; one for a still picture)\n"
           "  --duration SEC     seconds to render, at the frame rate\n"
           "  --fps N            frame rate (default: the input video's, else 30)\n"
           "  --start SEC        host time of the first frame (default 0)\n"
           "  --bpm N            tempo sent with every frame (default 120)\n"
           "  --beats-per-bar N  beats in one bar of the bar phase (default 4)\n"
           "  --size WxH         output size (default: the input's size)\n"
           "  --plugin FILE      the plug-in file (default: Qor_Zentrelle.so beside this program)\n"
           "  --ffmpeg PROGRAM   ffmpeg to run for video (default: ffmpeg on the PATH; ffprobe beside it)\n"
           "  --progress         always show progress on the standard error stream\n"
           "  --no-progress      never show progress (default: on a terminal, once work takes a while)\n"
           "  -h, --help         this text\n"
           "\n"
           "Example: pieces of the picture fly off a moving body keyed by its brightness as sparks:\n"
           "  qz-render moving.mp4 sparks.mp4 --set Scope=Person --set \"Mask Source=Luma Key\" \\\n"
           "            --set Material=Sparks --set Debris=1\n"
           "\n"
           "The effect's clock follows the frames (FX_DEMO_CLOCK), so a render is the same every time.\n"
           "On any failure nothing is left under the output name and the exit status is not 0.\n";
}

bool ParseArguments(const std::vector<std::string>& args, RenderOptions* options, std::string* error) {
    using qztools::BadValue;
    using qztools::ParseDouble;
    using qztools::ParseInt;
    qztools::CommandLine line;
    // The first list holds options that stand alone, the second those that take a value. A name
    // added to either needs its own branch below, because the last else takes whatever is left as
    // --ffmpeg.
    if (!qztools::SplitArguments(args, {"-h", "--help", "--list", "--progress", "--no-progress"},
                                 {"--set", "--frames", "--duration", "--fps", "--start", "--bpm", "--beats-per-bar",
                                  "--size", "--plugin", "--ffmpeg"},
                                 &line, error))
        return false;
    // Filled in place of the caller's struct so that a failure halfway changes nothing there.
    // Options are applied in order, so when one is repeated the later value wins; --set is the
    // exception and adds up.
    RenderOptions result;
    for (const qztools::Option& o : line.options) {
        // Writes the message for the current option and returns false, which lets each branch
        // report and leave in one statement. The text passed in says what kind of value was
        // expected.
        const auto bad = [&](const std::string& what) {
            *error = BadValue(o, what);
            return false;
        };
        const std::string& name = o.name;
        const std::string& value = o.value;
        if (name == "-h" || name == "--help") {
            result.help = true;
        } else if (name == "--list") {
            result.list = true;
        } else if (name == "--progress") {
            // Shares one field with --no-progress, so the later of the two decides.
            result.progress = ProgressMode::Always;
        } else if (name == "--no-progress") {
            result.progress = ProgressMode::Never;
        } else if (name == "--set") {
            qztools::ParamSetting setting;
            // Only the NAME=VALUE form is checked at this point. Whether such a parameter exists,
            // and whether the value suits it, is not looked at here.
            if (!qztools::ParseSetting(value, &setting)) return bad("NAME=VALUE");
            // Settings are kept in the order given, repeats included.
            result.settings.push_back(setting);
        } else if (name == "--frames") {
            // The parse comes first in the condition, so the range test runs only on a number that
            // was read. Zero is refused.
            if (!ParseInt(value, &result.frames) || result.frames <= 0) return bad("a whole number above 0");
        } else if (name == "--duration") {
            if (!ParseDouble(value, &result.duration) || result.duration <= 0.0) return bad("seconds above 0");
        } else if (name == "--fps") {
            // The upper limit itself is allowed: 1000 passes and 1000.5 does not.
            if (!ParseDouble(value, &result.fps) || result.fps <= 0.0 || result.fps > 1000.0)
                return bad("a frame rate above 0 and at most 1000");
        } else if (name == "--start") {
            // Unlike the duration, a start of exactly 0 is accepted.
            if (!ParseDouble(value, &result.start) || result.start < 0.0) return bad("seconds, 0 or more");
        } else if (name == "--bpm") {
            if (!ParseDouble(value, &result.bpm) || result.bpm <= 0.0 || result.bpm > 1000.0)
                return bad("a tempo above 0 and at most 1000");
        } else if (name == "--beats-per-bar") {
            // Both ends count, so 1 and 64 are accepted while 0 and 65 are refused.
            if (!ParseInt(value, &result.beatsPerBar) || result.beatsPerBar <= 0 || result.beatsPerBar > 64)
                return bad("a whole number from 1 to 64");
        } else if (name == "--size") {
            if (!qztools::ParseSize(value, &result.width, &result.height)) return bad("WIDTHxHEIGHT, each 1 to 16384");
        } else if (name == "--plugin") {
            // Only an empty value is refused; whether the file exists is not checked here.
            if (value.empty()) return bad("a file");
            result.plugin = value;
        } else {
            // Reached by --ffmpeg, the one listed option without a test of its own.
            if (value.empty()) return bad("a program");
            result.ffmpeg = value;
        }
    }
    // A given frame count or duration is above 0 by the checks in the loop, so these tests tell
    // whether each option was used. That holds as long as the defaults of both fields are not
    // above 0.
    if (result.frames > 0 && result.duration > 0.0) {
        *error = "give --frames or --duration, not both";
        return false;
    }
    const std::vector<std::string>& positional = line.positional;
    // With --help the positional arguments are not counted, so help works alone or beside
    // anything. A bad option value still fails, since the loop has already returned by then.
    if (!result.help) {
        // Listing takes no paths; a render takes exactly an input and an output.
        const size_t wanted = result.list ? 0 : 2;
        // The message depends on the count: none, one, or too many. Given "a b c", it names the
        // third, "c", and that index exists because counts of 0 and 1 are handled before it.
        if (positional.size() != wanted) {
            *error = result.list ? "--list takes no input or output"
                                 : positional.empty() ? "no input and output given"
                                 : positional.size() == 1 ? "no output given"
                                                          : "too many arguments: " + qztools::Quote(positional[2]);
            return false;
        }
        // With --list there are no positional arguments to read, so input and output keep their
        // defaults; the same goes for --help, which skips this whole block.
        if (!result.list) {
            result.input = positional[0];
            result.output = positional[1];
        }
    }
    *options = std::move(result);
    return true;
}

}  // namespace qzrender

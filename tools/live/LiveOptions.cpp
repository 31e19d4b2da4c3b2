/*
 * Turns the command line into a LiveOptions, or into one line saying why not. SplitArguments first
 * sorts the words into options and positional arguments, then a loop checks each option's value by
 * itself, and last come the rules that tie options to each other. Work goes on in a local result,
 * so the caller's options change only on success.
 */
#include "tools/live/LiveOptions.h"

#include "tools/common/CommandLine.h"
#include "tools/common/Media.h"

namespace qzlive {

// The defaults named in this text, such as 120 for the tempo and /dev/video0 for the camera, are
// typed out by hand. They have to be changed together with LiveOptions and kDefaultCamera.
std::string LiveUsageText() {
    return "usage: qz-live [options] [INPUT]\n"
           "\n"
           "Plays INPUT through the Qor Zentrelle plug-in in a window, as a host does, with the plug-in's\n"
           "parameters in a panel beside the picture.\n"
           "\n"
           "INPUT  a picture (png, jpg, bmp, tga), a video file (plays in a loop), or a camera device such\n"
           "       as /dev/video0. Without INPUT a moving test pattern plays. Drop a file on the window to\n"
           "       play it instead.\n"
           "\n"
           "Options:\n"
           "  --webcam           play the camera /dev/video0\n"
           "  --set NAME=VALUE   set a parameter at the start, named as a host shows it (\"Render Scale=50%\")\n"
           "                     or with underscores (Render_Scale=50%); option labels or numbers\n"
           "  --bpm N            tempo sent with every frame (default 120)\n"
           "  --size WxH         size of the picture area, which is the plug-in's output (default: the\n"
           "                     input's shape, 540 pixels high)\n"
           "  --plugin FILE      the plug-in file (default: Qor_Zentrelle.so beside this program)\n"
           "  --ffmpeg PROGRAM   ffmpeg to run for video and cameras (default: ffmpeg on the PATH)\n"
           "  -h, --help         this text\n"
           "\n"
           "In the window:\n"
           "  Space              pause or play\n"
           "  Right arrow        pause, and one frame on at each press\n"
           "  S                  screenshot of the window, a PNG beside the input (NAME-qz-live-001.png;\n"
           "                     in the working folder for the test pattern and cameras)\n"
           "  Esc                close\n"
           "  Double-click a control to put it back to its default; \"Reset all\" does so for every one.\n"
           "\n"
           "For automation:\n"
           "  --frames N         close after N frames. The clock then steps one frame of the input's rate\n"
           "                     (30 fps for pictures) at a time, as qz-render's does, so the picture matches\n"
           "                     qz-render's frame N of the same input and settings.\n"
           "  --screenshot FILE  after the last frame, write the window to FILE (a .png); needs --frames\n"
           "  --resize-at N:WxH  after frame N, resize the window so the picture area is WxH\n"
           "\n"
           "The effect's clock follows the host time (FX_DEMO_CLOCK), so pausing stops it. Any failure to\n"
           "start prints one line and exits with a status other than 0 (2 for a bad command line); a frame\n"
           "the plug-in fails shows its message in the window.\n";
}

bool ParseLiveArguments(const std::vector<std::string>& args, LiveOptions* options, std::string* error) {
    using qztools::BadValue;
    qztools::CommandLine line;
    // The first list holds the options that stand alone, the second those that take a value. A new
    // option needs an entry in one of them and a branch in the loop below, since the last branch
    // takes whatever the others leave.
    if (!qztools::SplitArguments(args, {"-h", "--help", "--webcam"},
                                 {"--set", "--bpm", "--size", "--plugin", "--ffmpeg", "--frames", "--screenshot",
                                  "--resize-at"},
                                 &line, error))
        return false;
    LiveOptions result;
    bool webcam = false;
    for (const qztools::Option& o : line.options) {
        // Gives back false so that a branch can set the reason and leave in a single return.
        const auto bad = [&](const std::string& what) {
            *error = BadValue(o, what);
            return false;
        };
        if (o.name == "-h" || o.name == "--help") {
            // Only noted here, so the loop still checks the other options: a bad --bpm fails even
            // beside --help.
            result.help = true;
        } else if (o.name == "--webcam") {
            // The input is filled in after the loop, once it is known whether a positional input
            // was given as well.
            webcam = true;
        } else if (o.name == "--set") {
            qztools::ParamSetting setting;
            if (!qztools::ParseSetting(o.value, &setting)) return bad("NAME=VALUE");
            // Settings are collected in the order given, and a name given twice stays in the list
            // twice.
            result.settings.push_back(setting);
        } else if (o.name == "--bpm") {
            // The value is written to result before its range is checked, which does no harm
            // because a refused result is thrown away.
            if (!qztools::ParseDouble(o.value, &result.bpm) || result.bpm <= 0.0 || result.bpm > 1000.0)
                return bad("a tempo above 0 and at most 1000");
        } else if (o.name == "--size") {
            if (!qztools::ParseSize(o.value, &result.width, &result.height)) return bad("WIDTHxHEIGHT, each 1 to 16384");
        } else if (o.name == "--plugin") {
            if (o.value.empty()) return bad("a file");
            result.plugin = o.value;
        } else if (o.name == "--ffmpeg") {
            if (o.value.empty()) return bad("a program");
            result.ffmpeg = o.value;
        } else if (o.name == "--frames") {
            if (!qztools::ParseInt(o.value, &result.frames) || result.frames <= 0) return bad("a whole number above 0");
        } else if (o.name == "--screenshot") {
            if (qztools::LowerExtension(o.value) != ".png") return bad("a file name ending in .png");
            result.screenshot = o.value;
        } else {
            // What is left is --resize-at. For 3:640x360 the colon is at 1, so "3" goes to the
            // frame number and "640x360" to the size. The test for a missing colon comes first, so
            // the value is split only where there is one.
            const size_t colon = o.value.find(':');
            if (colon == std::string::npos || !qztools::ParseInt(o.value.substr(0, colon), &result.resizeAfter) ||
                result.resizeAfter <= 0 ||
                !qztools::ParseSize(o.value.substr(colon + 1), &result.resizeWidth, &result.resizeHeight))
                return bad("FRAME:WIDTHxHEIGHT, such as 3:640x360");
        }
    }
    // Help leaves before the checks on inputs and on pairs of options, so it works beside a
    // surplus argument or a --screenshot without --frames.
    if (result.help) {
        *options = std::move(result);
        return true;
    }
    if (line.positional.size() > 1) {
        *error = "too many arguments: " + qztools::Quote(line.positional[1]);
        return false;
    }
    if (!line.positional.empty()) {
        if (webcam) {
            *error = "give an input or --webcam, not both";
            return false;
        }
        result.input = line.positional[0];
        // An empty input stands for the test pattern in LiveOptions, so an empty argument, as an
        // unset shell variable in quotes gives, is refused rather than quietly playing the
        // pattern.
        if (result.input.empty()) {
            *error = "the input's name is empty";
            return false;
        }
    }
    if (webcam) result.input = kDefaultCamera;
    // Zero can only mean that --frames was not given, because the loop refuses values below 1.
    if (!result.screenshot.empty() && result.frames == 0) {
        *error = "--screenshot needs --frames";
        return false;
    }
    // The resize needs at least one frame after it: 5:640x360 passes with --frames 6 but not with
    // --frames 5. Without --frames the count is 0, so this refuses that case too.
    if (result.resizeAfter > 0 && result.resizeAfter >= result.frames) {
        *error = "--resize-at needs --frames above its frame number";
        return false;
    }
    *options = std::move(result);
    return true;
}

}  // namespace qzlive

// What qz-render is asked to do: its command line. Kept apart from main and from GL so every rule here
// can be tested on its own.
#pragma once
#include <string>
#include <vector>

#include "tools/common/Parameters.h"

namespace qzrender {

enum class ProgressMode { Auto, Always, Never };

struct RenderOptions {
    std::string input;
    std::string output;
    std::string plugin;  // empty: the Qor_Zentrelle.so beside the program
    std::string ffmpeg = "ffmpeg";
    std::vector<qztools::ParamSetting> settings;
    double fps = 0.0;       // 0: the input video's own rate, else 30
    double start = 0.0;     // host time of the first frame, seconds
    int frames = 0;         // 0: every input frame; a still picture gives one
    double duration = 0.0;  // seconds; an alternative to frames
    double bpm = 120.0;
    int beatsPerBar = 4;
    int width = 0;  // 0: the size of the first input picture
    int height = 0;
    ProgressMode progress = ProgressMode::Auto;
    bool list = false;
    bool help = false;
};

// Reads the arguments that follow the program name; false with a one-line reason.
bool ParseArguments(const std::vector<std::string>& args, RenderOptions* options, std::string* error);
std::string UsageText();

}  // namespace qzrender

// What qz-live is asked to do: its command line. Kept apart from the window so it can be tested alone.
#pragma once
#include <string>
#include <vector>

#include "tools/common/Parameters.h"

namespace qzlive {

struct LiveOptions {
    std::string input;   // a picture, a video or a camera device; empty: the test pattern
    std::string plugin;  // empty: the Qor_Zentrelle.so beside the program
    std::string ffmpeg = "ffmpeg";
    std::vector<qztools::ParamSetting> settings;
    double bpm = 120.0;
    int width = 0;  // the picture area, which is the plug-in's output; 0: from the input
    int height = 0;
    // Automation: close after this many frames (0: run until closed), writing the window to the
    // screenshot file first; resize the picture area after frame resizeAfter.
    int frames = 0;
    std::string screenshot;
    int resizeAfter = 0;
    int resizeWidth = 0;
    int resizeHeight = 0;
    bool help = false;
};

inline constexpr char kDefaultCamera[] = "/dev/video0";

// Reads the arguments that follow the program name; false with a one-line reason.
bool ParseLiveArguments(const std::vector<std::string>& args, LiveOptions* options, std::string* error);
std::string LiveUsageText();

}  // namespace qzlive

// What qz-render is asked to do: its command line, and parameter settings matched against the table a
// plug-in shows a host. Kept apart from main and from GL so every rule here can be tested on its own.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzhost {
class PluginClient;
}

namespace qzrender {

// One --set, as typed: "Render Scale" and "50%".
struct ParamSetting {
    std::string name;
    std::string value;
};

enum class ProgressMode { Auto, Always, Never };

struct RenderOptions {
    std::string input;
    std::string output;
    std::string plugin;  // empty: the Qor_Zentrelle.so beside the program
    std::string ffmpeg = "ffmpeg";
    std::vector<ParamSetting> settings;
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

// One parameter as the plug-in describes it through plugMain.
struct ParamInfo {
    uint32_t index = 0;
    std::string name;         // declared name, underscores kept: "Render_Scale"
    std::string displayName;  // what a host shows: "Render Scale"
    uint32_t type = 0;        // FFGL parameter type
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    std::string defaultText;                                // text and file parameters
    std::vector<std::pair<std::string, float>> options;  // label and value of each option
};

// Asks the plug-in (codes 4, 5, 6, 15, 31, 35, 36, 41, and 51 of the instance, which display names belong to).
std::vector<ParamInfo> DescribeParameters(const qzhost::PluginClient& plugin, void* instance);

// A setting turned into what code 8 sends.
struct ResolvedSetting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

// Names match the declared or the displayed name, ignoring case and treating "_" as a space. Values:
// a number within the range; for options a label (ignoring case) or the option's number; for
// switches on/off, true/false, yes/no, 1/0. False with a one-line reason.
bool ResolveSetting(const ParamSetting& setting, const std::vector<ParamInfo>& table, ResolvedSetting* resolved,
                    std::string* error);

// The table as --list prints it: names to use with --set, their kind, range or labels, and default.
std::string ParameterListText(const std::vector<ParamInfo>& table);

}  // namespace qzrender

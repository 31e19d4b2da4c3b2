// A plug-in's parameters as a host lists them through plugMain, and settings typed by a person
// ("Render Scale=50%") matched against that list. No GL here; the list needs an instance for its
// display names.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzhost {
class PluginClient;
}

namespace qztools {

// One setting as typed: "Render Scale" and "50%".
struct ParamSetting {
    std::string name;
    std::string value;
};

// "NAME=VALUE" with a name that is not empty; the value may hold further "=".
bool ParseSetting(const std::string& text, ParamSetting* setting);

struct ParamInfo {
    uint32_t index = 0;
    std::string name;         // declared name, underscores kept: "Render_Scale"
    std::string displayName;  // what a host shows: "Render Scale"
    uint32_t type = 0;        // FFGL parameter type
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    std::string defaultText;                             // text and file parameters
    std::vector<std::pair<std::string, float>> options;  // label and value of each option
};

// Asks the plug-in (codes 4, 5, 6, 15, 31, 35, 36, 41, and 51 of the instance, which display names
// belong to).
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

// Code 8 with the setting; the plug-in's answer.
uint32_t SendSetting(const qzhost::PluginClient& plugin, void* instance, const ResolvedSetting& setting);

// The table as a listing prints it: names to use in settings, their kind, range or labels, and default.
std::string ParameterListText(const std::vector<ParamInfo>& table);

}  // namespace qztools

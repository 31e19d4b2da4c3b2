#include "tools/render/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ffgl/FFGLTypes.h"
#include "host/PluginClient.h"

namespace qzrender {
namespace {

bool ParseDouble(const std::string& text, double* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    double parsed = 0.0;
    const auto [stop, failure] = std::from_chars(begin, end, parsed);
    if (failure != std::errc() || stop != end || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

bool ParseInt(const std::string& text, int* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    int parsed = 0;
    const auto [stop, failure] = std::from_chars(begin, end, parsed);
    if (failure != std::errc() || stop != end) return false;
    *value = parsed;
    return true;
}

// "640x360", both positive.
bool ParseSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    if (!ParseInt(text.substr(0, x), &w) || !ParseInt(text.substr(x + 1), &h) || w <= 0 || h <= 0) return false;
    if (w > 16384 || h > 16384) return false;
    *width = w;
    *height = h;
    return true;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Lower case with "_" as a space, so "render_scale" finds "Render Scale".
std::string NameKey(const std::string& name) {
    std::string key;
    for (const char c : name) key += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

const std::string& Shown(const ParamInfo& p) { return p.displayName.empty() ? p.name : p.displayName; }

std::string UnknownNameMessage(const std::string& name, const std::vector<ParamInfo>& table) {
    std::string message = "unknown parameter " + Quote(name);
    const ParamInfo* closest = nullptr;
    size_t best = 3;  // suggest only near misses
    for (const ParamInfo& p : table) {
        const size_t distance = EditDistance(NameKey(name), NameKey(Shown(p)));
        if (distance < best) {
            best = distance;
            closest = &p;
        }
    }
    if (closest) message += " (did you mean " + Quote(Shown(*closest)) + "?)";
    return message + "; --list shows every parameter";
}

bool IsSwitch(uint32_t type) { return type == ffabi::kParamBoolean || type == ffabi::kParamEvent; }
bool IsText(uint32_t type) { return type == ffabi::kParamText || type == ffabi::kParamFile; }

bool ResolveSwitch(const ParamInfo& p, const std::string& text, float* value, std::string* error) {
    const std::string word = Lower(text);
    if (word == "on" || word == "true" || word == "yes" || word == "1") {
        *value = 1.0f;
        return true;
    }
    if (word == "off" || word == "false" || word == "no" || word == "0") {
        *value = 0.0f;
        return true;
    }
    *error = Quote(Shown(p)) + " is a switch: give on or off, not " + Quote(text);
    return false;
}

bool ResolveOption(const ParamInfo& p, const std::string& text, float* value, std::string* error) {
    for (const auto& [label, optionValue] : p.options) {
        if (Lower(label) == Lower(text)) {
            *value = optionValue;
            return true;
        }
    }
    double number = 0.0;
    if (ParseDouble(text, &number)) {
        for (const auto& option : p.options) {
            if (static_cast<float>(number) == option.second) {
                *value = option.second;
                return true;
            }
        }
    }
    std::string labels;
    for (const auto& option : p.options) labels += (labels.empty() ? "" : ", ") + Quote(option.first);
    *error = Quote(Shown(p)) + " takes one of " + labels;
    if (!p.options.empty())
        *error += " (or its number, " + Number(p.options.front().second) + " to " + Number(p.options.back().second) + ")";
    *error += ", not " + Quote(text);
    return false;
}

bool ResolveNumber(const ParamInfo& p, const std::string& text, float* value, std::string* error) {
    double number = 0.0;
    const bool parsed = ParseDouble(text, &number);
    if (parsed && number >= p.min && number <= p.max &&
        (p.type != ffabi::kParamInteger || number == std::floor(number))) {
        *value = static_cast<float>(number);
        return true;
    }
    *error = Quote(Shown(p)) + " takes " + (p.type == ffabi::kParamInteger ? "a whole number" : "a number") +
             " from " + Number(p.min) + " to " + Number(p.max) + ", not " + Quote(text);
    return false;
}

const char* KindWord(uint32_t type) {
    switch (type) {
        case ffabi::kParamBoolean: return "switch";
        case ffabi::kParamEvent: return "event";
        case ffabi::kParamOption: return "option";
        case ffabi::kParamInteger: return "integer";
        case ffabi::kParamText: return "text";
        case ffabi::kParamFile: return "file";
        case ffabi::kParamBuffer: return "buffer";
        default: return "number";
    }
}

}  // namespace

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
           "The effect's clock follows the frames (FX_DEMO_CLOCK), so a render is the same every time.\n"
           "On any failure nothing is left under the output name and the exit status is not 0.\n";
}

bool ParseArguments(const std::vector<std::string>& args, RenderOptions* options, std::string* error) {
    RenderOptions result;
    std::vector<std::string> positional;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const auto noValue = [&]() {
            if (hasValue) *error = name + " takes no value";
            return !hasValue;
        };
        if (name == "-h" || name == "--help" || name == "--list" || name == "--progress" || name == "--no-progress") {
            if (!noValue()) return false;
            if (name == "--list") {
                result.list = true;
            } else if (name == "--progress") {
                result.progress = ProgressMode::Always;
            } else if (name == "--no-progress") {
                result.progress = ProgressMode::Never;
            } else {
                result.help = true;
            }
            continue;
        }
        static const char* const kValued[] = {"--set",  "--frames", "--duration", "--fps",    "--start",  "--bpm",
                                              "--beats-per-bar", "--size", "--plugin", "--ffmpeg"};
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
            *error = "unknown option " + Quote(name) + "; --help lists them";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        const auto bad = [&](const std::string& what) {
            *error = name + " needs " + what + ", not " + Quote(value);
            return false;
        };
        if (name == "--set") {
            const size_t at = value.find('=');
            if (at == std::string::npos || at == 0) return bad("NAME=VALUE");
            result.settings.push_back({value.substr(0, at), value.substr(at + 1)});
        } else if (name == "--frames") {
            if (!ParseInt(value, &result.frames) || result.frames <= 0) return bad("a whole number above 0");
        } else if (name == "--duration") {
            if (!ParseDouble(value, &result.duration) || result.duration <= 0.0) return bad("seconds above 0");
        } else if (name == "--fps") {
            if (!ParseDouble(value, &result.fps) || result.fps <= 0.0 || result.fps > 1000.0)
                return bad("a frame rate above 0 and at most 1000");
        } else if (name == "--start") {
            if (!ParseDouble(value, &result.start) || result.start < 0.0) return bad("seconds, 0 or more");
        } else if (name == "--bpm") {
            if (!ParseDouble(value, &result.bpm) || result.bpm <= 0.0 || result.bpm > 1000.0)
                return bad("a tempo above 0 and at most 1000");
        } else if (name == "--beats-per-bar") {
            if (!ParseInt(value, &result.beatsPerBar) || result.beatsPerBar <= 0 || result.beatsPerBar > 64)
                return bad("a whole number from 1 to 64");
        } else if (name == "--size") {
            if (!ParseSize(value, &result.width, &result.height)) return bad("WIDTHxHEIGHT, each 1 to 16384");
        } else if (name == "--plugin") {
            if (value.empty()) return bad("a file");
            result.plugin = value;
        } else {
            if (value.empty()) return bad("a program");
            result.ffmpeg = value;
        }
    }
    if (result.frames > 0 && result.duration > 0.0) {
        *error = "give --frames or --duration, not both";
        return false;
    }
    if (!result.help) {
        const size_t wanted = result.list ? 0 : 2;
        if (positional.size() != wanted) {
            *error = result.list ? "--list takes no input or output"
                                 : positional.empty() ? "no input and output given"
                                 : positional.size() == 1 ? "no output given"
                                                          : "too many arguments: " + Quote(positional[2]);
            return false;
        }
        if (!result.list) {
            result.input = positional[0];
            result.output = positional[1];
        }
    }
    *options = std::move(result);
    return true;
}

std::vector<ParamInfo> DescribeParameters(const qzhost::PluginClient& plugin, void* instance) {
    std::vector<ParamInfo> table;
    const uint32_t count = plugin.ParamCount();
    if (count == ffabi::kFail) return table;
    for (uint32_t i = 0; i < count; ++i) {
        ParamInfo p;
        p.index = i;
        p.name = plugin.ParamName(i).value_or("");
        p.displayName = plugin.DisplayName(instance, i).value_or("");
        p.type = plugin.ParamType(i);
        if (const std::optional<qzhost::ParamRange> range = plugin.Range(i)) {
            p.min = range->min;
            p.max = range->max;
        }
        const ffabi::FfMixed value = plugin.ParamDefault(i);
        if (IsText(p.type)) {
            p.defaultText = qzhost::AsText(value);
        } else {
            p.defaultValue = qzhost::AsFloat(value);
        }
        if (p.type == ffabi::kParamOption) {
            const uint32_t elements = plugin.ElementCount(i);
            for (uint32_t e = 0; elements != ffabi::kFail && e < elements; ++e)
                p.options.emplace_back(plugin.ElementName(i, e).value_or(""), plugin.ElementValue(i, e));
        }
        table.push_back(std::move(p));
    }
    return table;
}

bool ResolveSetting(const ParamSetting& setting, const std::vector<ParamInfo>& table, ResolvedSetting* resolved,
                    std::string* error) {
    const std::string key = NameKey(setting.name);
    const auto found = std::find_if(table.begin(), table.end(), [&key](const ParamInfo& p) {
        return NameKey(p.name) == key || NameKey(p.displayName) == key;
    });
    if (key.empty() || found == table.end()) {
        *error = UnknownNameMessage(setting.name, table);
        return false;
    }
    const ParamInfo& p = *found;
    ResolvedSetting result;
    result.index = p.index;
    bool ok = true;
    if (IsText(p.type)) {
        result.isText = true;
        result.text = setting.value;
    } else if (p.type == ffabi::kParamBuffer) {
        *error = Quote(Shown(p)) + " is a buffer parameter, which cannot be set from the command line";
        ok = false;
    } else if (IsSwitch(p.type)) {
        ok = ResolveSwitch(p, setting.value, &result.value, error);
    } else if (p.type == ffabi::kParamOption) {
        ok = ResolveOption(p, setting.value, &result.value, error);
    } else {
        ok = ResolveNumber(p, setting.value, &result.value, error);
    }
    if (ok) *resolved = std::move(result);
    return ok;
}

std::string ParameterListText(const std::vector<ParamInfo>& table) {
    // Columns: the name to type, its kind, its default, what it takes, and the underscore name where
    // it differs. Option labels are quoted, as they are typed with --set.
    std::vector<std::vector<std::string>> rows = {{"name", "kind", "default", "values", "also"}};
    for (const ParamInfo& p : table) {
        std::string takes;
        std::string byDefault;
        if (p.type == ffabi::kParamOption) {
            byDefault = Number(p.defaultValue);
            for (const auto& [label, value] : p.options) {
                takes += (takes.empty() ? "" : " | ") + Quote(label);
                if (value == p.defaultValue) byDefault = Quote(label);
            }
        } else if (IsText(p.type)) {
            takes = "text";
            byDefault = Quote(p.defaultText);
        } else if (IsSwitch(p.type)) {
            takes = "on | off";
            byDefault = p.defaultValue > 0.5f ? "on" : "off";
        } else {
            takes = Number(p.min) + " to " + Number(p.max);
            byDefault = Number(p.defaultValue);
        }
        rows.push_back({Shown(p), KindWord(p.type), byDefault, takes, p.name != Shown(p) ? p.name : ""});
    }
    std::vector<size_t> widths(5, 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            // A long list of labels does not widen the column for everyone else.
            if (c != 3 || row[1] != "option") widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(std::max(widths[c], row[c].size()) - row[c].size() + 2, ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

}  // namespace qzrender

/*
 * Turns argument strings into options, positionals and numbers for the tools. SplitArguments sorts
 * words by the caller's two lists of option names and leaves values as text; the Parse functions
 * then convert a value, and BadValue words the complaint when one does not fit. Results go out
 * through pointers that are written on success only.
 */
#include "tools/common/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qztools {

bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                    const std::vector<std::string>& valued, CommandLine* line, std::string* error) {
    CommandLine result;
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or an empty string is positional too.
        if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
            result.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositional = true;
            continue;
        }
        Option option{arg, ""};
        bool hasValue = false;
        const size_t equals = arg.find('=');
        // Splits at the first equals sign, so --a=b=c gives b=c, and --a= gives an empty value
        // that still counts as given. Single-dash names are not split.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            option = {arg.substr(0, equals), arg.substr(equals + 1)};
            hasValue = true;
        }
        if (std::find(flags.begin(), flags.end(), option.name) != flags.end()) {
            if (hasValue) {
                *error = option.name + " takes no value";
                return false;
            }
        } else if (std::find(valued.begin(), valued.end(), option.name) != valued.end()) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    *error = option.name + " needs a value";
                    return false;
                }
                // Takes the next word whatever it looks like, so a value may start with a dash;
                // the increment keeps it from being read again as an option.
                option.value = args[++i];
            }
        } else {
            *error = "unknown option " + Quote(option.name) + "; --help lists them";
            return false;
        }
        result.options.push_back(std::move(option));
    }
    *line = std::move(result);
    return true;
}

bool ParseDouble(const std::string& text, double* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // from_chars accepts no leading plus sign.
    if (begin != end && *begin == '+') ++begin;
    double parsed = 0.0;
    const auto [stop, failure] = std::from_chars(begin, end, parsed);
    // Rejects empty text, trailing characters and overflow; from_chars also reads inf and nan,
    // which isfinite turns away.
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

bool ParseSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    // For 640x360x2 the second part is 360x2, which ParseInt refuses.
    if (!ParseInt(text.substr(0, x), &w) || !ParseInt(text.substr(x + 1), &h) || w <= 0 || h <= 0) return false;
    if (w > 16384 || h > 16384) return false;
    *width = w;
    *height = h;
    return true;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string BadValue(const Option& option, const std::string& what) {
    return option.name + " needs " + what + ", not " + Quote(option.value);
}

}  // namespace qztools

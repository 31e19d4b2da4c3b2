// The command-line conventions the tools share: "--name value" or "--name=value", flags without a
// value, "--" before arguments that start with a dash, and one-line reasons for whatever is wrong.
#pragma once
#include <string>
#include <vector>

namespace qztools {

struct Option {
    std::string name;   // "--frames"
    std::string value;  // empty for a flag
};

struct CommandLine {
    std::vector<Option> options;  // in the order given
    std::vector<std::string> positional;
};

// Splits the arguments that follow the program name; false with a one-line reason for an unknown
// option, a value given to a flag, or a missing value.
bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                    const std::vector<std::string>& valued, CommandLine* line, std::string* error);

// Whole texts only; a number with anything after it is no number.
bool ParseDouble(const std::string& text, double* value);
bool ParseInt(const std::string& text, int* value);
// "640x360", each side 1 to 16384.
bool ParseSize(const std::string& text, int* width, int* height);

std::string Quote(const std::string& text);
// "--frames needs a whole number above 0, not "0"", for a value that does not fit.
std::string BadValue(const Option& option, const std::string& what);

}  // namespace qztools

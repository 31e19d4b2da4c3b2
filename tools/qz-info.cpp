// Prints what a host learns about a plug-in file before it creates an instance: identity, version,
// capabilities and the parameter table. Usage: qz-info [plug-in file], by default the
// Qor_Zentrelle.so next to this program.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/GlContext.h"
#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"

namespace {

// Stops at the first zero byte or at the field's end, so a name that fills its field without a
// terminator is not read past.
std::string Fixed(const char* text, size_t size) { return std::string(text, std::find(text, text + size, '\0')); }

// The failure value has a case of its own, which tells a plug-in that refused the question from
// one that answered a type not listed here.
const char* TypeWord(uint32_t type) {
    switch (type) {
        case ffabi::kParamBoolean: return "boolean";
        case ffabi::kParamEvent: return "event";
        case ffabi::kParamRed: return "red";
        case ffabi::kParamGreen: return "green";
        case ffabi::kParamBlue: return "blue";
        case ffabi::kParamXPos: return "x";
        case ffabi::kParamYPos: return "y";
        case ffabi::kParamStandard: return "range";
        case ffabi::kParamOption: return "option";
        case ffabi::kParamBuffer: return "buffer";
        case ffabi::kParamInteger: return "integer";
        case ffabi::kParamFile: return "file";
        case ffabi::kParamText: return "text";
        case ffabi::kParamHue: return "hue";
        case ffabi::kParamSaturation: return "saturation";
        case ffabi::kParamBrightness: return "brightness";
        case ffabi::kParamAlpha: return "alpha";
        case ffabi::kFail: return "(failure)";
        default: return "(unknown)";
    }
}

const char* PluginTypeWord(uint32_t type) {
    switch (type) {
        case ffabi::kTypeEffect: return "effect";
        case ffabi::kTypeSource: return "source";
        case ffabi::kTypeMixer: return "mixer";
        default: return "(unknown)";
    }
}

// %g drops trailing zeros and keeps six significant digits: 0.5 prints as 0.5, 1 as 1 and 1000000
// as 1e+06.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Tells a null pointer, printed as (none), from an empty text, printed as a pair of quotes.
std::string Quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "(none)"; }

// Failure is reported through the same integer as a real answer, so it is filtered out before the
// number is printed.
std::string Answer(uint32_t value) { return value == ffabi::kFail ? "failure" : std::to_string(value); }

// The parameter's type decides how the mixed value is read: as a string for text and file, as a
// float for the rest.
std::string DefaultText(const qzhost::PluginClient& plugin, uint32_t index, uint32_t type) {
    const ffabi::FfMixed value = plugin.ParamDefault(index);
    if (type == ffabi::kParamText || type == ffabi::kParamFile) return "\"" + qzhost::AsText(value) + "\"";
    return qzhost::IsFailure(value) ? "failure" : Number(qzhost::AsFloat(value));
}

std::string OptionsText(const qzhost::PluginClient& plugin, uint32_t index) {
    const uint32_t count = plugin.ElementCount(index);
    // The failure value is itself an unsigned number, and the loop below would take it for a
    // count.
    if (count == ffabi::kFail) return "failure";
    std::string text;
    for (uint32_t e = 0; e < count; ++e) {
        if (!text.empty()) text += ", ";
        // An option list comes out as "0=Off, 1=On", with (none) where an element has no name.
        text += Number(plugin.ElementValue(index, e)) + "=" + plugin.ElementName(index, e).value_or("(none)");
    }
    return text;
}

// Takes two passes, since a column's width is known only after the last row has been seen.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Grows to the longest row and never shrinks, so rows may differ in length.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Pads to the column's width plus a gap of two: "3" under "index" gets 5 - 1 + 2 = 6
            // spaces. The last cell gets none.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        // Empty last cells, as in the options column of a parameter that is no option, would leave
        // padding behind. For a line of nothing but spaces the search gives npos, which plus one
        // is 0, so the whole line goes.
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
}

// Display names belong to an instance; without one they read as the plug-in answers, failure.
void PrintParameters(const qzhost::PluginClient& plugin, void* instance) {
    const uint32_t count = plugin.ParamCount();
    std::printf("\nParameters: %s\n", Answer(count).c_str());
    // The count line above has already printed the failure, and there is no table to ask for.
    if (count == ffabi::kFail) return;
    std::vector<std::vector<std::string>> rows = {
        {"index", "name", "display name", "type", "default", "range", "group", "visible", "options"}};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = plugin.ParamType(i);
        const std::optional<qzhost::ParamRange> range = plugin.Range(i);
        const std::optional<std::string> group = plugin.Group(i);
        // The cells follow the order of the headings above; a new column needs a place in both. A
        // question the plug-in fails to answer fills its own cell and does not stop the table.
        rows.push_back({std::to_string(i), plugin.ParamName(i).value_or("(none)"),
                        plugin.DisplayName(instance, i).value_or("(failure)"), TypeWord(type), DefaultText(plugin, i, type),
                        range ? Number(range->min) + " .. " + Number(range->max) : "failure",
                        group ? (group->empty() ? "-" : *group) : "failure", Answer(plugin.Visibility(i)),
                        type == ffabi::kParamOption ? OptionsText(plugin, i) : ""});
    }
    PrintTable(rows);
}

}  // namespace

int main(int argc, char** argv) {
    // argc counts the program's name, so this allows one argument at most.
    if (argc > 2) {
        std::fprintf(stderr, "usage: qz-info [plug-in file]\n");
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : qzhost::PluginBesideProgram();
    std::string error;
    const std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(path, &error);
    if (!library) {
        std::fprintf(stderr, "qz-info: %s\n", error.c_str());
        return 1;
    }
    // The lambda holds library by reference, so library has to outlive the client; declared
    // earlier, it is destroyed later.
    const qzhost::PluginClient plugin([&library](uint32_t code, ffabi::FfMixed input, void* instance) {
        return library->Call(code, input, instance);
    });

    // Asked before Initialise, so leaving here needs no Deinitialise.
    const ffabi::InfoRecord* info = plugin.Info();
    if (!info) {
        std::fprintf(stderr, "qz-info: %s answers no information record (code 0)\n", path.c_str());
        return 1;
    }
    std::printf("File:         %s\n", library->Path().c_str());
    std::printf("Identifier:   %s\n", Fixed(info->id, sizeof info->id).c_str());
    std::printf("Name:         %s\n", Fixed(info->name, sizeof info->name).c_str());
    std::printf("API version:  %u.%u\n", info->apiMajor, info->apiMinor);
    std::printf("Type:         %s (%u)\n", PluginTypeWord(info->type), info->type);
    // The plug-in is initialised inside this print, so the line is more than output. A failure is
    // shown and the questions go on.
    std::printf("Initialise:   %s\n", Answer(plugin.Initialise()).c_str());
    if (const ffabi::ExtendedInfoRecord* extended = plugin.ExtendedInfo()) {
        std::printf("Version:      %u.%u\n", extended->versionMajor, extended->versionMinor);
        std::printf("Description:  %s\n", Quoted(extended->description).c_str());
        std::printf("About:        %s\n", Quoted(extended->about).c_str());
    } else {
        std::printf("Version:      no extended information (code 13)\n");
    }
    std::printf("Capabilities: set time %s, minimum inputs %s, maximum inputs %s, top-left textures %s\n",
                Answer(plugin.Capability(ffabi::kCapSetTime)).c_str(),
                Answer(plugin.Capability(ffabi::kCapMinInputs)).c_str(),
                Answer(plugin.Capability(ffabi::kCapMaxInputs)).c_str(),
                Answer(plugin.Capability(ffabi::kCapTopLeftTextureOrientation)).c_str());
    // An instance in a headless context of our own, only to ask what an instance answers.
    const std::unique_ptr<qzhost::GlContext> context = qzhost::GlContext::Create(&error);
    // Declared outside the block below because the instance made there is still in use after it.
    std::unique_ptr<qzhost::HostFramebuffer> target;
    void* instance = nullptr;
    // Without a context the instance stays null and the table is still printed, with display names
    // as the plug-in answers for no instance; the exit status remains 0.
    if (context) {
        target = std::make_unique<qzhost::HostFramebuffer>(64, 36);
        // Bound while the instance is made and released at the end of the block; ending the
        // instance further down binds it again.
        const qzhost::ScopedHostTarget bound(*target);
        instance = plugin.Instantiate(target->Viewport());
    }
    PrintParameters(plugin, instance);
    if (instance) {
        const qzhost::ScopedHostTarget bound(*target);
        plugin.Deinstantiate(instance);
    }
    // Released by hand so that the framebuffer is gone before Deinitialise, while its context
    // still exists. The context itself ends when main returns, ahead of the library, which was
    // declared first.
    target.reset();
    plugin.Deinitialise();
    return 0;
}

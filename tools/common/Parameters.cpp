/*
 * Turns a plug-in's parameters into a table, matches typed settings against it and prints it as a
 * listing. DescribeParameters builds the table by asking the plug-in; ParseSetting splits a typed
 * text, ResolveSetting finds its row by name and lets the row's type choose which resolver reads
 * the value, and SendSetting passes the result on. The sent index is the one the plug-in was asked
 * with, so a resolved setting belongs only to the plug-in its table came from. Nothing is kept
 * between calls, and a refused value leaves the caller's result as it was.
 */
#include "tools/common/Parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "ffgl/FFGLTypes.h"
#include "host/PluginClient.h"
#include "tools/common/CommandLine.h"

namespace qztools {
namespace {

// "%g" keeps six significant digits and drops trailing zeros, so 1.0 reads "1" and 0.25 reads
// "0.25".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Lower case with "_" as a space, so "render_scale" finds "Render Scale".
std::string NameKey(const std::string& name) {
    std::string key;
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast through unsigned char.
    for (const char c : name) key += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Levenshtein distance in a single row: after pass i, row[j] is the cost of turning the first i
// letters of a into the first j of b. diagonal saves the previous pass's row[j - 1], which has
// been overwritten by the time it is needed. "opacty" against "opacity" gives 1, for one inserted
// letter.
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
        // Strictly less: a distance of 3 or more suggests nothing, and on a tie the earlier row
        // stays.
        if (distance < best) {
            best = distance;
            closest = &p;
        }
    }
    if (closest) message += " (did you mean " + Quote(Shown(*closest)) + "?)";
    return message + "; --list shows every parameter";
}

// Events take the same on/off words as booleans and resolve to 1 or 0.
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

// Labels are tried before numbers, so where one option is labelled "2" and another has the value
// 2, typing 2 picks the label.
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
            // Compared as float because the options store floats: a typed 0.1 parsed as double
            // differs from 0.1f until it is narrowed.
            if (static_cast<float>(number) == option.second) {
                *value = option.second;
                return true;
            }
        }
    }
    std::string labels;
    for (const auto& option : p.options) labels += (labels.empty() ? "" : ", ") + Quote(option.first);
    *error = Quote(Shown(p)) + " takes one of " + labels;
    // front() and back() are undefined on an empty list, which an option has when the plug-in
    // reports no elements.
    if (!p.options.empty())
        *error += " (or its number, " + Number(p.options.front().second) + " to " + Number(p.options.back().second) + ")";
    *error += ", not " + Quote(text);
    return false;
}

bool ResolveNumber(const ParamInfo& p, const std::string& text, float* value, std::string* error) {
    double number = 0.0;
    const bool parsed = ParseDouble(text, &number);
    // Both ends of the range are included. An integer parameter still takes "3.0", since only the
    // value counts, but refuses 2.5.
    if (parsed && number >= p.min && number <= p.max &&
        (p.type != ffabi::kParamInteger || number == std::floor(number))) {
        *value = static_cast<float>(number);
        return true;
    }
    *error = Quote(Shown(p)) + " takes " + (p.type == ffabi::kParamInteger ? "a whole number" : "a number") +
             " from " + Number(p.min) + " to " + Number(p.max) + ", not " + Quote(text);
    return false;
}

// The words are shown in the listing, and ParameterListText also compares against "option" when it
// sizes its columns, so a change to that word must be made there too.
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

// Splits at the first "=", so "Path=a=b" gives the name "Path" and the value "a=b". "Path=" is
// accepted with an empty value; on false the setting is left alone.
bool ParseSetting(const std::string& text, ParamSetting* setting) {
    const size_t at = text.find('=');
    if (at == std::string::npos || at == 0) return false;
    *setting = {text.substr(0, at), text.substr(at + 1)};
    return true;
}

std::vector<ParamInfo> DescribeParameters(const qzhost::PluginClient& plugin, void* instance) {
    std::vector<ParamInfo> table;
    const uint32_t count = plugin.ParamCount();
    // A failed query must not be used as a count; the caller gets an empty table.
    if (count == ffabi::kFail) return table;
    for (uint32_t i = 0; i < count; ++i) {
        ParamInfo p;
        p.index = i;
        p.name = plugin.ParamName(i).value_or("");
        p.displayName = plugin.DisplayName(instance, i).value_or("");
        p.type = plugin.ParamType(i);
        // Without a reported range the 0 to 1 set in ParamInfo stays, and ResolveNumber checks
        // against that.
        if (const std::optional<qzhost::ParamRange> range = plugin.Range(i)) {
            p.min = range->min;
            p.max = range->max;
        }
        const ffabi::FfMixed value = plugin.ParamDefault(i);
        // The default comes back as one mixed value for every type, so the type has to be known
        // before choosing how to read it.
        if (IsText(p.type)) {
            p.defaultText = qzhost::AsText(value);
        } else {
            p.defaultValue = qzhost::AsFloat(value);
        }
        if (p.type == ffabi::kParamOption) {
            const uint32_t elements = plugin.ElementCount(i);
            // The kFail test keeps a failed element query from becoming the loop bound; the option
            // then simply has no entries.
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
    // The empty key is refused first because a parameter whose name query failed is stored with an
    // empty name, which an empty key would match. Where several rows match, find_if has taken the
    // earliest.
    if (key.empty() || found == table.end()) {
        *error = UnknownNameMessage(setting.name, table);
        return false;
    }
    const ParamInfo& p = *found;
    // Filled locally and moved out only on success, so *resolved never holds half a result.
    ResolvedSetting result;
    result.index = p.index;
    bool ok = true;
    // ResolveNumber is the fallback at the end of this chain: a type with no branch of its own is
    // treated as a number within its range.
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
                // The default shows as a label where an option has exactly that value, otherwise
                // as the bare number set above. If two options share the value, the later label
                // wins.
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
        // The last cell stays empty when the declared name is already the one shown, including
        // when there is no display name.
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
            // The inner max keeps the unsigned subtraction from wrapping when a label list is
            // longer than its column. With a width of 12 and a list of 40 characters it adds 40 -
            // 40 + 2 = 2 spaces; 12 - 40 would become a huge count.
            if (c + 1 < row.size()) line += std::string(std::max(widths[c], row[c].size()) - row[c].size() + 2, ' ');
        }
        // An empty last cell leaves the padding of the one before it at the end of the line. For a
        // line of blanks alone, npos + 1 is 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

// The text goes over as a pointer into the setting, so it is valid only while the setting lives
// unchanged.
uint32_t SendSetting(const qzhost::PluginClient& plugin, void* instance, const ResolvedSetting& setting) {
    return setting.isText ? plugin.SetParamText(instance, setting.index, setting.text.c_str())
                          : plugin.SetParam(instance, setting.index, setting.value);
}

}  // namespace qztools

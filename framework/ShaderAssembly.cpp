/*
 * Builds GLSL source by joining strings. The builders for the main, pre and state programs each
 * copy the effect, rename its main so that the framework's own main can take that name, and put
 * defines and helpers in front. Library, effect and framework main then go through RewriteCalls as
 * one text, while prefixes and guarded math are added as they stand. Two further functions only
 * scan the effect text and answer yes or no.
 */
#include "framework/ShaderAssembly.h"

#include <cstddef>
#include <string>

#include "kFxSafeMath.h"
#include "kWrapperMain.h"
#include "kWrapperPrefix.h"

namespace qz {
namespace {

// The order matters: log2 must be taken before log claims its first three letters.
constexpr const char* kRewrites[][2] = {
    {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
    {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
};

// A letter, digit, "_" or "." before a name makes it the tail of a longer name or a member.
// ASCII only on purpose: bytes of UTF-8 comments must not count as identifier characters.
bool EndsLongerName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Skips spaces and tabs but not line breaks, so a name whose bracket stands on the next line is no
// call. Reaching the end of the text gives false.
bool CallFollows(const std::string& text, std::size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return pos < text.size() && text[pos] == '(';
}

// Resumes behind each replacement, so inserted text is not searched again. In "mysqrt(x) + sqrt
// (y)" the first hit follows a "y" and is stepped over by one character; the second becomes
// "fxSqrt (y)".
void RewriteName(std::string& text, const std::string& name, const std::string& replacement) {
    std::size_t pos = 0;
    while ((pos = text.find(name, pos)) != std::string::npos) {
        const bool startsIdentifier = pos == 0 || !EndsLongerName(text[pos - 1]);
        if (startsIdentifier && CallFollows(text, pos + name.size())) {
            text.replace(pos, name.size(), replacement);
            pos += replacement.size();
        } else {
            ++pos;
        }
    }
}

// Leaves the text unchanged, without a signal, when from is absent. An effect must therefore spell
// "void main()" exactly so for its main to be renamed.
void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
}

// Plain substring replacement with no look at word borders: with "i_uv" to "fxUV", "i_uv0" turns
// into "fxUV0". from must not be empty, or it would match at each position and the loop would not
// end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

const char* Flag(bool on) { return on ? "1" : "0"; }

// The memory passes run outside the wrapper: they need the globals the effect may name, but not
// the inertia inputs.
constexpr char kPassPrefix[] = "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";

std::string BuildPassText(const std::string& effectText, const std::string& library, const char* define,
                          const char* passMain) {
    std::string effect = effectText;
    ReplaceFirst(effect, "void main()", "void fxUnusedMainQor()");
    // The guarded math stays outside RewriteCalls, so a guard that calls its own built-in is not
    // redirected to itself. It comes before the effect because GLSL needs a function declared
    // before its call.
    return std::string(define) + kPassPrefix + kFxSafeMath + RewriteCalls(library + effect + passMain);
}

}  // namespace

std::string RewriteCalls(const std::string& text) {
    std::string out = text;
    for (const auto& rule : kRewrites) RewriteName(out, rule[0], rule[1]);
    return out;
}

bool UsesGenericInertia(const std::string& effectText) {
    return effectText.find("bodyVel") == std::string::npos && effectText.find("inertia") == std::string::npos;
}

// For "vol3D(p, sin(t), Volume_3D )" the depth runs 1, 2, 1, 0, so end lands on the outer bracket
// and not on that of sin. Text without such calls gives true; a bracket left open gives false.
bool VolumeCallsTakeVolume3D(const std::string& effectText) {
    std::size_t pos = 0;
    while ((pos = effectText.find("vol3D", pos)) != std::string::npos) {
        pos += 5;
        if (pos < effectText.size() && effectText.compare(pos, 2, "PM") == 0) pos += 2;
        if (!CallFollows(effectText, pos)) continue;
        int depth = 0;
        std::size_t end = effectText.find('(', pos);
        for (; end < effectText.size(); ++end) {
            if (effectText[end] == '(') ++depth;
            if (effectText[end] == ')' && --depth == 0) break;
        }
        if (end >= effectText.size()) return false;
        std::size_t last = end;
        while (last > 0 && (effectText[last - 1] == ' ' || effectText[last - 1] == '\t')) --last;
        constexpr char kAmount[] = "Volume_3D";
        const std::size_t length = sizeof kAmount - 1;
        // The length test comes first because last is unsigned and last - length would wrap.
        if (last < length || effectText.compare(last - length, length, kAmount) != 0) return false;
        std::size_t comma = last - length;
        while (comma > 0 && (effectText[comma - 1] == ' ' || effectText[comma - 1] == '\t')) --comma;
        // The comma proves that Volume_3D is the whole argument: "0.5 * Volume_3D" ends in the
        // right name but is refused here.
        if (comma == 0 || effectText[comma - 1] != ',') return false;
        pos = end;
    }
    return true;
}

std::string BuildMainText(const std::string& effectText, const ShaderSwitches& switches,
                          const std::string& library) {
    std::string effect = effectText;
    ReplaceFirst(effect, "void main()", "void fxMainQor()");
    // Done before the library and wrapper main are joined on, so i_uv in those two stays as
    // written.
    ReplaceAll(effect, "i_uv", "fxUV");

    std::string text;
    text += std::string("#define FX_GENERIC_INERTIA ") + Flag(switches.genericInertia);
    text += std::string("\n#define FX_MAKE_3D ") + Flag(switches.make3D);
    text += std::string("\n#define FX_MOTION_REVEAL ") + Flag(switches.motionReveal);
    text += std::string("\n#define FX_BRAND ") + Flag(switches.brand);
    // Passes the enum's number, so ReadLowPassed arrives as 2; renumbering InertiaPath changes
    // what the shader text sees.
    text += "\n#define FX_INERTIA_PATH " + std::to_string(static_cast<int>(switches.inertiaPath));
    if (!switches.volume3D) text += "\n#define FX_VOLUME_AT_REST 1";
    text += kWrapperPrefix;
    text += kFxSafeMath;
    text += RewriteCalls(library + effect + kWrapperMain);
    return text;
}

std::string BuildPreText(const std::string& effectText, const std::string& library) {
    return BuildPassText(effectText, library, "#define FX_PRE 1",
                         "\nvoid main() { fragColor = clamp(fxPre(i_uv / maxUV), -65000.0, 65000.0); }\n");
}

std::string BuildStateText(const std::string& effectText, const std::string& library) {
    return BuildPassText(effectText, library, "#define FX_STATE 1",
                         "\nvoid main() { fragColor = clamp(fxState(i_uv / maxUV), 0.0, 65000.0); }\n");
}

}  // namespace qz

/*
 * Checks, purely as text, how shader sources are put together from an effect, a common library,
 * guarded math functions and a wrapper. It begins with the building blocks: the rewriting of
 * built-in calls to their fx versions and two scans that answer a yes or no question about an
 * effect's source. The later tests assemble complete main, pre and state texts and look for
 * expected pieces and their order. Small invented sources make exact results easy to state, while
 * the real Zentrelle source shows that the rules hold for a full effect. No shader is compiled
 * here, so a passing run says nothing about whether the text is valid GLSL.
 */
#include "framework/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "kFxSafeMath.h"
#include "kWrapperPrefix.h"
#include "kZentrelleFS.h"

namespace {

using qz::BuildMainText;
using qz::BuildPreText;
using qz::BuildStateText;
using qz::RewriteCalls;
using qz::ShaderSwitches;

// The search resumes one character after each hit, so overlapping occurrences are counted too.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Compares the first occurrence of each text and is false if either is missing, so one assertion
// covers both presence and order.
bool Before(const std::string& text, const std::string& first, const std::string& second) {
    const std::size_t a = text.find(first);
    const std::size_t b = text.find(second);
    return a != std::string::npos && b != std::string::npos && a < b;
}

struct RewriteCase {
    const char* in;
    const char* out;
};

// Each row runs as a test of its own, so one wrong rewrite does not hide the others.
class RewriteCallsTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteCallsTest, RewritesOnlyCallsOfWholeNames) {
    EXPECT_EQ(RewriteCalls(GetParam().in), GetParam().out);
}

// A name is rewritten only if no letter, digit, underscore or dot stands before it and a
// parenthesis follows, with at most spaces or tabs between, which are kept. A line break between
// name and parenthesis prevents the rewrite. In "smoothstep smoothstep(" the first word is
// therefore left alone, and the search must still go on to find the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteCallsTest,
    ::testing::Values(
        RewriteCase{"", ""},
        RewriteCase{"x = smoothstep(a, b, c);", "x = fxSmoothstep(a, b, c);"},
        RewriteCase{"pow(a, b)", "fxPow(a, b)"},
        RewriteCase{"v = normalize (v);", "v = fxNormalize (v);"},
        RewriteCase{"v = normalize \t \t(v);", "v = fxNormalize \t \t(v);"},
        RewriteCase{"atan(y, x) + atan(t)", "fxAtan(y, x) + fxAtan(t)"},
        RewriteCase{"sqrt(sqrt(x))", "fxSqrt(fxSqrt(x))"},
        RewriteCase{"(pow(a,b))*-log(c)", "(fxPow(a,b))*-fxLog(c)"},
        // log2 is taken first, so the log rule does not see it again.
        RewriteCase{"log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
        // Definitions are calls to the rule too.
        RewriteCase{"vec3 normalize(vec3 v) {", "vec3 fxNormalize(vec3 v) {"},
        // The tail of a longer name, or a member.
        RewriteCase{"inversesqrt(x)", "inversesqrt(x)"},
        RewriteCase{"mynormalize(v) my_normalize(v) n2normalize(v) s.normalize(v)",
                    "mynormalize(v) my_normalize(v) n2normalize(v) s.normalize(v)"},
        RewriteCase{"fxPow(a, b) fxSqrt(x)", "fxPow(a, b) fxSqrt(x)"},
        // Not followed by a parenthesis: a longer name, a line break, a plain word, the very end.
        RewriteCase{"powder(x) pow\n(x) // use pow here", "powder(x) pow\n(x) // use pow here"},
        RewriteCase{"y = pow", "y = pow"},
        RewriteCase{"sqrt", "sqrt"},
        RewriteCase{"smoothstep smoothstep(", "smoothstep fxSmoothstep("},
        RewriteCase{"a*sqrt(b)\tlog(c)\n\tpow(d,e)", "a*fxSqrt(b)\tfxLog(c)\n\tfxPow(d,e)"}));

// The fx names must not be matched again: in fxPow the capital P no longer fits pow. A text that
// passes through the rewriting twice thus stays the same instead of gaining a second prefix.
TEST(RewriteCalls, IsIdempotent) {
    const std::string once = RewriteCalls("float f(vec3 v) { return pow(length(normalize(v)), log2(2.0)); }");
    EXPECT_EQ(RewriteCalls(once), once);
}

// Shared by the two scans below: a piece of source and the answer expected for it.
struct TextCase {
    const char* text;
    bool answer;
};

// The answer is true only when neither bodyVel nor inertia occurs. The scan does not parse the
// source, so a mention in a comment or inside a longer name such as inertiaP also turns it to
// false, whereas Inertia and bodyvel do not count.
TEST(UsesGenericInertia, LooksForBothWordsAnywhereCaseSensitive) {
    const TextCase cases[] = {
        {"", true},
        {"vec2 v = bodyVel(uv);", false},
        {"// rides the inertia itself\n", false},
        {"vec2 d = inertiaP(uv);", false},
        {"float k = Inertia; vec2 v = bodyvel;", true},
    };
    for (const TextCase& c : cases) EXPECT_EQ(qz::UsesGenericInertia(c.text), c.answer) << c.text;
}

TEST(UsesGenericInertia, ZentrelleLeavesTheBodyMotionToTheFramework) {
    EXPECT_TRUE(qz::UsesGenericInertia(kZentrelleFS));
}

// A source without such calls passes, and a single bad call fails the whole text. The last
// argument must be Volume_3D alone, apart from spaces or tabs, so "Volume_3D * k" is refused.
// Nested calls such as f(uv) must not be mistaken for the end of the argument list. A call with
// only one argument or without its closing parenthesis fails, while the word vol3D without a
// parenthesis is no call.
TEST(VolumeCallsTakeVolume3D, EveryCallMustPassTheParameterLast) {
    const TextCase cases[] = {
        {"", true},
        {"c = vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D);", true},
        {"c = vol3DPM(fx, uv ,\tVolume_3D ) + vol3D(c, f(uv), Volume_3D);", true},
        {"// vol3D shades\nc = vol3D(c, uv, Volume_3D);", true},
        {"c = vol3D(c, uv, 0.5);", false},
        {"c = vol3D(c, uv, Volume_3D) + vol3DPM(p, uv, Volume_3D * 0.5).rgb;", false},
        {"c = vol3D(c, uv, Volume_3D * k);", false},
        {"c = vol3D(Volume_3D);", false},
        {"c = vol3D(c, uv, Volume_3D", false},
    };
    for (const TextCase& c : cases) EXPECT_EQ(qz::VolumeCallsTakeVolume3D(c.text), c.answer) << c.text;
    EXPECT_TRUE(qz::VolumeCallsTakeVolume3D(kZentrelleFS));
}

// A stand-in for the common library: small, and with calls and an i_uv of its own.
const std::string kFakeLibrary = "uniform vec2 maxUV;\nfloat libF(float x) { return sqrt(x) + i_uv.x; }\n";

// Built to catch careless replacement: it uses i_uv outside main as well, has a longer name that
// begins with i_uv, and defines main twice.
const std::string kEffect =
    "float helper() { return pow(i_uv.x, 2.0); }\n"
    "vec2 i_uvScaled;\n"
    "void main() { fragColor = vec4(smoothstep(0.0, 1.0, i_uv.y)); }\n"
    "void main() {}\n";

TEST(BuildMainText, RenamesTheFirstMainAndRedirectsEveryTextureCoordinate) {
    const std::string text = BuildMainText(kEffect, ShaderSwitches{}, kFakeLibrary);
    // Only the first main may be renamed; the second stays as written. The semicolon in the
    // "fxMainQor();" looked for next picks out the wrapper's call, since the definition has a
    // brace there.
    EXPECT_EQ(Count(text, "void fxMainQor()"), 1);
    EXPECT_TRUE(Before(text, "void fxMainQor() { fragColor = vec4(fxSmoothstep(0.0, 1.0, fxUV.y)); }\n"
                             "void main() {}\n",
                       "fxMainQor();"));
    EXPECT_NE(text.find("return fxPow(fxUV.x, 2.0);"), std::string::npos);
    // The coordinate is replaced as plain text, not as a whole word, so i_uvScaled becomes
    // fxUVScaled.
    EXPECT_NE(text.find("vec2 fxUVScaled;"), std::string::npos);
    // The library and the wrapper keep the true coordinate.
    EXPECT_NE(text.find("return fxSqrt(x) + i_uv.x;"), std::string::npos);
    // The wrapper works out uv0 from the real coordinate, so redirecting it along with the effect
    // would cut it off from its source.
    EXPECT_NE(text.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
}

// The search is for the exact text "void main()". With main(void) nothing matches, and the effect
// goes into the result unrenamed.
TEST(BuildMainText, EffectWithoutExactMainKeepsItsOwn) {
    const std::string text = BuildMainText("void main(void) { }\n", ShaderSwitches{}, kFakeLibrary);
    EXPECT_EQ(text.find("void fxMainQor"), std::string::npos);
    EXPECT_NE(text.find("void main(void) { }\n"), std::string::npos);
}

TEST(BuildMainText, DefinesPrefixAndGuardedMathComeFirstAndUnrewritten) {
    // The four values stand for generic inertia, 3D, motion reveal and brand, in that order. The
    // members left out keep their defaults, which here give FX_INERTIA_PATH 0 and no
    // FX_VOLUME_AT_REST line.
    const ShaderSwitches zentrelle{qz::UsesGenericInertia(kZentrelleFS), true, false, false};
    const std::string text = BuildMainText(kZentrelleFS, zentrelle, kFakeLibrary);
    const std::string head = std::string(
                                 "#define FX_GENERIC_INERTIA 1\n"
                                 "#define FX_MAKE_3D 1\n"
                                 "#define FX_MOTION_REVEAL 0\n"
                                 "#define FX_BRAND 0\n"
                                 "#define FX_INERTIA_PATH 0\n"
                                 "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform float fxRevealReady;\n"
                                 "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n") +
                             kFxSafeMath + "uniform vec2 maxUV;\n";
    // The whole beginning is compared, so an added, missing or moved line shows up. The guarded
    // math must appear word for word: if its own calls were rewritten, fxSqrt would call itself,
    // and GLSL allows no recursion. The last expected line is the first line of kFakeLibrary.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(Before(text, "float libF", "// ---- RAZO helpers"));
    EXPECT_TRUE(Before(text, "void fxMainQor()", "fxMainQor();"));
}

// The first rows switch on nothing and then one member at a time, so two swapped defines cannot
// cancel out. The last two rows set the inertia path to 1 and 2, and the final one has false as
// its fifth member, which must add FX_VOLUME_AT_REST 1 after the path.
TEST(BuildMainText, EachSwitchSetsItsOwnDefine) {
    const struct {
        ShaderSwitches switches;
        const char* defines;
    } cases[] = {
        {{false, false, false, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{true, false, false, false},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{false, true, false, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {{false, false, true, false},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"},
        {{false, false, false, true},
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 1\n"},
        {{true, false, false, false, true, qz::InertiaPath::LowPassHere},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "#define FX_INERTIA_PATH 1\n"},
        {{true, false, false, false, false, qz::InertiaPath::ReadLowPassed},
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "#define FX_INERTIA_PATH 2\n#define FX_VOLUME_AT_REST 1\n"},
    };
    for (const auto& c : cases) {
        const std::string text = BuildMainText(kEffect, c.switches, kFakeLibrary);
        // Only the start of the text is compared; whatever follows the listed defines is left to
        // the other tests.
        EXPECT_EQ(text.rfind(c.defines, 0), 0u) << c.defines;
    }
}

TEST(BuildMainText, WrapperCallsAreGuardedToo) {
    // Outside the guarded-math block, whose own bodies call the built-ins, no guarded name is called bare.
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit drives one switch, so the 16 rounds cover every combination of the four. With
        // bits = 5, for example, the first and third are on.
        const ShaderSwitches sw{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        std::string text = BuildMainText(kZentrelleFS, sw, kFakeLibrary);
        const std::size_t safeMath = text.find(kFxSafeMath);
        // This must stop the test on failure, because erasing at a position that was not found
        // would throw.
        ASSERT_NE(safeMath, std::string::npos);
        text.erase(safeMath, std::string(kFxSafeMath).size());
        for (const char* name : {"smoothstep", "normalize", "sqrt", "pow", "atan", "log2", "log"}) {
            const std::size_t length = std::string(name).size();
            // Searching for log also hits log2, but the next character is then 2 and not a
            // parenthesis, so nothing is reported twice.
            for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                const char before = at == 0 ? ' ' : text[at - 1];
                // Skips the tail of a longer name and a member, by the same rule that RewriteCalls
                // follows. The cast is needed because isalnum is undefined for negative char
                // values.
                if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.') continue;
                const std::size_t next = text.find_first_not_of(" \t", at + length);
                EXPECT_FALSE(next != std::string::npos && text[next] == '(')
                    << "bare " << name << " at: " << text.substr(at, 60) << " (switches " << bits << ")";
            }
        }
    }
}

TEST(BuildPassTexts, WrapTheUnchangedEffectAroundItsPassFunction) {
    // Each function calls sqrt or reads i_uv, so the test can see that calls are guarded here too,
    // while i_uv stays as it is, unlike in the main text.
    const std::string effect = "vec4 fxPre(vec2 p) { return vec4(sqrt(p.x), i_uv, 1.0); }\n"
                               "vec4 fxState(vec2 p) { return vec4(p, i_uv); }\n"
                               "void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
    const struct {
        std::string text;
        const char* define;
        const char* main;
    } cases[] = {
        {BuildPreText(effect, kFakeLibrary), "#define FX_PRE 1\n",
         "void main() { fragColor = clamp(fxPre(i_uv / maxUV), -65000.0, 65000.0); }"},
        {BuildStateText(effect, kFakeLibrary), "#define FX_STATE 1\n",
         "void main() { fragColor = clamp(fxState(i_uv / maxUV), 0.0, 65000.0); }"},
    };
    // Both texts share one layout, and only the define and the closing main differ: the pre pass
    // clamps to -65000 and 65000, the state pass to 0 and 65000. The inertia defines and field
    // must be absent, as they belong to the main text.
    for (const auto& c : cases) {
        const std::string head = std::string(c.define) +
                                 "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n" + kFxSafeMath;
        EXPECT_EQ(c.text.substr(0, head.size()), head);
        EXPECT_EQ(c.text.find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(c.text.find("inertiaField"), std::string::npos);
        EXPECT_EQ(c.text.find("fxMainQor"), std::string::npos);
        EXPECT_NE(c.text.find("void fxUnusedMainQor() { fragColor = vec4(i_uv, 0.0, 1.0); }"), std::string::npos);
        EXPECT_NE(c.text.find("return vec4(fxSqrt(p.x), i_uv, 1.0);"), std::string::npos);
        EXPECT_TRUE(Before(c.text, "float libF", "vec4 fxPre("));
        EXPECT_TRUE(Before(c.text, "void fxUnusedMainQor()", c.main));
        // The effect's own main has been renamed out of the way, so just the one that calls the
        // pass function is left; a shader with two would not compile.
        EXPECT_EQ(Count(c.text, "void main()"), 1);
    }
}

}  // namespace

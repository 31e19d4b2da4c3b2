// What a host learns about the plug-in before it has a GL context: identity, capabilities and
// the 21 parameters, all through plugMain.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/HostFixture.h"

namespace {

using ffabi::Number;
using ffabi::Pointer;
using qzhost::AsFloat;
using qzhost::IsFailure;

// Every question goes through the loaded library as a host would ask it, so these tests hold the
// binary interface and not the effect's classes.
class PluginIdentity : public HostFixture {};

TEST_F(PluginIdentity, InformationRecordNamesTheEffect) {
    const ffabi::InfoRecord* info = Plugin().Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->apiMinor, 1u);
    // The id is four characters with no terminating zero, so the length has to be given.
    EXPECT_EQ(std::string(info->id, 4), "QN7T");
    // The name field is 16 bytes wide. The text takes 13 and the three zeros fill the rest; with
    // the length passed explicitly, the padding is compared too.
    EXPECT_EQ(std::string(info->name, 16), std::string("Qor Zentrelle\0\0\0", 16));
    EXPECT_EQ(info->type, 0u);

    const ffabi::ExtendedInfoRecord* ext = Plugin().ExtendedInfo();
    ASSERT_NE(ext, nullptr);
    // The project's version, from the build.
    EXPECT_EQ(ext->versionMajor, uint32_t{QZ_VERSION_MAJOR});
    EXPECT_EQ(ext->versionMinor, uint32_t{QZ_VERSION_MINOR});
    EXPECT_STREQ(ext->description, "");
    EXPECT_STREQ(ext->about, "");
    EXPECT_EQ(ext->extendedDataSize, 0u);
    EXPECT_EQ(ext->extendedData, nullptr);
}

TEST_F(PluginIdentity, Capabilities) {
    // A capability the plug-in lacks, or a code as far out as 1000, is answered with 0 and not
    // with a failure.
    const struct {
        uint32_t capability;
        uint32_t answer;
    } cases[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0}, {1, 0}, {15, 0}, {17, 0}, {1000, 0}};
    for (const auto& c : cases) EXPECT_EQ(Plugin().Capability(c.capability), c.answer) << "capability " << c.capability;
    // Agrees with the table above: a capability answered with 0 cannot be switched on either.
    EXPECT_TRUE(IsFailure(Call(ffabi::kEnablePluginCap, Number(16))));
}

// An empty labels list marks a plain value. A parameter with labels is a choice, and its max is
// the index of the last label: Material has 12 labels and a max of 11.
struct ExpectedParam {
    const char* name;
    const char* display;
    uint32_t type;
    float defaultValue;
    float min, max;
    std::vector<std::string> labels;
};

// A row's position is the parameter's index, which hosts use to address it, so the order is
// checked as strictly as the values. Other tests here rely on it too, using index 20 for
// Render_Scale.
const std::vector<ExpectedParam>& ZentrelleParams() {
    static const std::vector<ExpectedParam> params = {
        {"Hue_Speed", "Hue Speed", 10, 0.3f, 0, 2, {}},
        {"Thickness", "Thickness", 10, 1.0f, 0.5f, 5, {}},
        {"Glow", "Glow", 10, 0.35f, 0, 1, {}},
        {"Split", "Split", 10, 0.5f, 0, 1, {}},
        {"Trail", "Trail", 10, 0.5f, 0, 1, {}},
        {"Dim", "Dim", 10, 0.55f, 0, 1, {}},
        {"Motion_Sens", "Motion Sens", 10, 0.6f, 0, 1, {}},
        {"Motion_Decay", "Motion Decay", 10, 0.92f, 0, 0.99f, {}},
        {"Volume_3D", "Volume 3D", 10, 0.0f, 0, 1, {}},
        {"Mix", "Mix", 10, 1.0f, 0, 1, {}},
        {"Studio_3D", "Studio 3D", 10, 0.0f, 0, 1, {}},
        {"Debris", "Debris", 10, 0.35f, 0, 1, {}},
        {"Collide", "Collide", 10, 1.0f, 0, 1, {}},
        {"Ground", "Ground", 10, 1.0f, 0, 1, {}},
        {"Material", "Material", 11, 0.0f, 0, 11,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", 10, 0.8f, 0, 1, {}},
        {"Inertia", "Inertia", 10, 1.0f, 0, 2, {}},
        {"Scope", "Scope", 11, 0.0f, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", 11, 0.0f, 0, 1, {"Alpha (QorAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", 10, 0.12f, 0, 1, {}},
        {"Render_Scale", "Render Scale", 11, 0.0f, 0, 3, {"Auto", "Full", "75%", "50%"}},
    };
    return params;
}

// A null instance asks the prototype. Both callers make this their last step, because a failed
// ASSERT leaves this function and not the test.
void ExpectParamTable(const qzhost::PluginClient& plugin, void* instance) {
    const auto& expected = ZentrelleParams();
    // Must stop on a mismatch, since the loop takes its bounds from the expected table.
    ASSERT_EQ(plugin.ParamCount(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const ExpectedParam& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(plugin.ParamName(i).value_or("<none>"), e.name);
        // Display names are an instance's answer; the prototype has none to give.
        if (instance) {
            EXPECT_EQ(plugin.DisplayName(instance, i).value_or("<none>"), e.display);
        } else {
            EXPECT_FALSE(plugin.DisplayName(nullptr, i).has_value());
        }
        EXPECT_EQ(plugin.Group(i).value_or("<none>"), "");
        EXPECT_EQ(plugin.ParamType(i), e.type);
        EXPECT_FLOAT_EQ(AsFloat(plugin.ParamDefault(i)), e.defaultValue);
        const auto range = plugin.Range(i);
        ASSERT_TRUE(range.has_value());
        EXPECT_FLOAT_EQ(range->min, e.min);
        EXPECT_FLOAT_EQ(range->max, e.max);
        EXPECT_EQ(plugin.Visibility(i, instance), 1u);
        EXPECT_EQ(plugin.Number(ffabi::kGetParameterUsage, i), 0u);
        // A plain value still reports one element, not zero, and has no labels to walk through.
        if (e.labels.empty()) {
            EXPECT_EQ(plugin.ElementCount(i, instance), 1u);
            continue;
        }
        ASSERT_EQ(plugin.ElementCount(i, instance), e.labels.size());
        for (uint32_t k = 0; k < e.labels.size(); ++k) {
            EXPECT_EQ(plugin.ElementName(i, k, instance).value_or("<none>"), e.labels[k]);
            // An element's value is its own index as a float, so choosing "Water" in Material
            // means setting 5.0.
            EXPECT_FLOAT_EQ(plugin.ElementValue(i, k, instance), static_cast<float>(k));
        }
        // The index just past the last label must get no answer, so a host that walks too far is
        // not handed a stray name.
        EXPECT_FALSE(plugin.ElementName(i, static_cast<uint32_t>(e.labels.size()), instance).has_value());
    }
}

TEST_F(PluginIdentity, PrototypeListsTwentyOneParameters) {
    // Code 2 first: the list stays whole after it.
    Plugin().Deinitialise();
    ExpectParamTable(Plugin(), nullptr);
}

TEST_F(PluginIdentity, InstanceAnswersLikeThePrototype) {
    void* instance = Instantiate(64, 36);
    // The same table holds for a live instance, so creating one must not change defaults, ranges,
    // visibility or labels.
    ExpectParamTable(Plugin(), instance);
}

TEST_F(PluginIdentity, DisplayNameIsCutToTheHostBuffer) {
    void* instance = Instantiate(32, 32);
    // "Render Scale" has 12 characters; a buffer of 6 takes the first six and leaves no room for a
    // terminating zero.
    EXPECT_EQ(Plugin().DisplayName(instance, 20, 6).value_or("<none>"), "Render");
    EXPECT_FALSE(Plugin().DisplayName(instance, 20, 0).has_value()) << "a buffer of no size fails";
    EXPECT_FALSE(Plugin().Group(20, 0).has_value());
}

TEST_F(PluginIdentity, TextQueriesEndTheTextWhereTheBufferHasRoom) {
    // A host that does not zero-fill its buffer gets the text and one zero after it, never a byte past
    // the size it gave. Parameter 20's group is empty and its display name "Render Scale".
    void* instance = Instantiate(32, 32);
    // The sizes surround the 12 characters of the display name: 16 has room to spare, 13 just fits
    // the text and its zero, 12 fits the text alone, and 6 cuts it. For the empty group, a size of
    // 1 holds nothing but the zero.
    const struct {
        uint32_t code;
        uint32_t size;
        const char* text;
    } cases[] = {
        {ffabi::kGetParameterGroup, 8, ""},
        {ffabi::kGetParameterGroup, 1, ""},
        {ffabi::kGetParameterDisplayName, 16, "Render Scale"},
        {ffabi::kGetParameterDisplayName, 13, "Render Scale"},
        {ffabi::kGetParameterDisplayName, 12, "Render Scale"},
        {ffabi::kGetParameterDisplayName, 6, "Render"},
    };
    for (const auto& c : cases) {
        // Larger than any size in the table, so a write past the given size lands on an X and
        // shows up in the comparison.
        char buffer[20];
        std::memset(buffer, 'X', sizeof buffer);
        ffabi::StringQueryRecord record{20, buffer, c.size};
        EXPECT_EQ(Call(c.code, Pointer(&record), instance).number, ffabi::kSuccess);
        std::string expected(sizeof buffer, 'X');
        const size_t n = std::strlen(c.text);
        expected.replace(0, n, c.text);
        // The zero is expected only if the text leaves room. With size 16 it is byte 12, and bytes
        // 13 to 19 must still be X, so zero-filling the rest of the buffer would fail as well.
        if (n < c.size) expected[n] = '\0';
        EXPECT_EQ(std::string(buffer, sizeof buffer), expected) << "code " << c.code << ", size " << c.size;
    }
}

TEST_F(PluginIdentity, QueriesOfAnIndexWithNoParameter) {
    void* instance = Instantiate(32, 32);
    // 21 is the first index past the list, and the largest 32-bit value would become -1 if it were
    // handled as a signed number.
    for (uint32_t index : {21u, 22u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(Plugin().ParamName(index).has_value());
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterDefault, Number(index))));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterType, Number(index))));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetNumParameterElements, Number(index))));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterUsage, Number(index))));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterVisibility, Number(index))));
        EXPECT_FALSE(Plugin().DisplayName(instance, index).has_value());
        EXPECT_FALSE(Plugin().Group(index).has_value());
        EXPECT_FALSE(Plugin().ElementName(index, 0).has_value());
        // The range query is the exception: for an unknown index it still answers, with 0 to 1.
        const auto range = Plugin().Range(index);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(range->min, 0.0f);
        EXPECT_EQ(range->max, 1.0f);
    }
}

TEST_F(PluginIdentity, CodesWithoutAnAnswerFail) {
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 25u, 26u, 27u, 28u, 29u, 30u, 52u, 100u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(IsFailure(Call(code, Number(0)))) << "code " << code;
    }
    // Repeated with a live instance, so that the failure comes from the code itself and not from
    // the missing handle.
    void* instance = Instantiate(32, 32);
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 77u}) {
        EXPECT_TRUE(IsFailure(Call(code, Number(0), instance))) << "code " << code << " with an instance";
    }
}

TEST_F(PluginIdentity, NullRecordsFail) {
    // A status answer of success reads as a null pointer through the union, so codes that answer a
    // status must answer failure itself; only codes that answer a pointer may answer null.
    enum Expected { kFailure, kNullPointer };
    // Code 35 is the one here that answers with a pointer, so null is its way of saying no; the
    // others have to return the failure status.
    const struct {
        uint32_t code;
        Expected expected;
    } cases[] = {
        {8, kFailure},  {17, kFailure}, {20, kFailure}, {23, kFailure}, {35, kNullPointer},
        {36, kFailure},     {37, kFailure}, {38, kFailure}, {39, kFailure}, {41, kFailure},
        {46, kFailure}, {50, kFailure}, {51, kFailure},
    };
    // With a live instance, the null record is what the calls have to refuse.
    void* instance = Instantiate(32, 32);
    for (const auto& c : cases) {
        const ffabi::FfMixed answer = Call(c.code, Pointer(nullptr), instance);
        if (c.expected == kFailure) {
            EXPECT_TRUE(IsFailure(answer)) << "code " << c.code;
        } else {
            EXPECT_EQ(answer.pointer, nullptr) << "code " << c.code;
        }
    }
    EXPECT_TRUE(IsFailure(Call(ffabi::kInstantiateGL, Pointer(nullptr))));
    char buffer[8] = {};
    ffabi::StringQueryRecord noBuffer{0, nullptr, sizeof buffer};
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterDisplayName, Pointer(&noBuffer))));
}

TEST_F(PluginIdentity, InstanceCodesNeedALiveInstance) {
    float value = 0.5f;
    uint32_t bits;
    // The record carries the value as a 32-bit number, so the float's bits are copied across
    // unchanged; a plain conversion would turn 0.5 into 0.
    std::memcpy(&bits, &value, sizeof bits);
    ffabi::SetParamRecord set{0, Number(bits)};
    double seconds = 1.0;
    char name[32] = {};
    ffabi::StringQueryRecord displayName{0, name, sizeof name};
    // Its address is a non-null handle that was never an instance. The plug-in has to recognise
    // that without reading through it, as an effect object would reach far beyond this int.
    int notAnInstance = 0;
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&notAnInstance)}) {
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterDisplayName, Pointer(&displayName), handle)));
        EXPECT_TRUE(IsFailure(Call(ffabi::kSetParameter, Pointer(&set), handle)));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameter, Number(0), handle)));
        EXPECT_TRUE(IsFailure(Call(ffabi::kSetTime, Pointer(&seconds), handle)));
        EXPECT_TRUE(IsFailure(Call(ffabi::kGetInputStatus, Number(0), handle)));
        EXPECT_TRUE(IsFailure(Call(ffabi::kConnect, Number(0), handle)));
        // Refusal matters most here, since deleting the address of a local variable would be
        // undefined behaviour.
        EXPECT_TRUE(IsFailure(Call(ffabi::kDeinstantiateGL, Number(0), handle)));
    }
}

}  // namespace

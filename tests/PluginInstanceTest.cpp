// Instances on a real context through plugMain: values, lifecycle, frames and bad input.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

#include "tests/support/HostFixture.h"
#include "tests/support/ImageCompare.h"

namespace {

using ffabi::Number;
using ffabi::Pointer;
using qzhost::IsFailure;
using qztest::WorstDifference;


// Drives plug-in instances the way a host would and checks the answers, the stored values and the
// pixels that come back. A test takes an opaque handle from Instantiate and passes it with the
// requests that concern that instance. Requests go through the Plugin() wrappers or, where a raw
// record or index is needed, through Call with a function code. Frames run from a HostTexture into
// the current host target, which is then read back. A handle is good only between Instantiate and
// Deinstantiate, and a picture has to be read before the target is cleared or drawn again.
class PluginInstance : public HostFixture {
protected:
    // One frame of a fresh instance with Studio 3D on and Scope "Person", one parameter set: Studio 3D
    // shadows only what the mask field keys as the subject, here a dark opaque square on a transparent
    // picture, which the alpha keys and the luma does not.
    qzhost::Image RenderWith(uint32_t index, float value) {
        qzhost::Image picture = qzhost::Image::Filled(96, 96, {0, 0, 0, 0});
        for (int y = 32; y < 64; ++y) {
            for (int x = 32; x < 64; ++x) picture.Pixel(x, y)[3] = 255;
        }
        void* instance = Instantiate(96, 96);
        SetParam(instance, Param("Studio_3D"), 1.0f);
        SetParam(instance, Param("Scope"), 1.0f);
        // Set last so that the row's value wins even when index is Studio_3D or Scope, which were
        // given values just above.
        SetParam(instance, index, value);
        EXPECT_EQ(ProcessFrame(instance, qzhost::HostTexture::FromImage(picture)), ffabi::kSuccess);
        // The pixels are copied into an image here, so the returned frame depends neither on the
        // instance nor on what is drawn into the target next.
        qzhost::Image frame = HostTarget()->Read();
        Deinstantiate(instance);
        return frame;
    }
};

TEST_F(PluginInstance, NewInstanceHoldsTheDefaults) {
    void* instance = Instantiate(64, 36);
    // Nothing has been set yet, so this compares two separate answers: the default the plug-in
    // declares and the value a new instance holds. The declared default arrives as raw bits and is
    // turned back into a float first.
    for (uint32_t i = 0; i < ParamCount(); ++i) {
        EXPECT_FLOAT_EQ(GetParam(instance, i), qzhost::AsFloat(Plugin().ParamDefault(i))) << ParamName(i);
    }
}

TEST_F(PluginInstance, ValuesAreStoredAsGiven) {
    void* instance = Instantiate(64, 36);
    const struct {
        uint32_t index;
        float set;
        float stored;
    } cases[] = {
        {Param("Glow"), 0.8f, 0.8f},          {Param("Glow"), 3.5f, 3.5f},          // range units, not clamped
        {Param("Glow"), -1.0f, -1.0f},        {Param("Material"), 1.7f, 1.7f},      // options keep the float
        {Param("Material"), 11.4f, 11.4f},    {Param("Material"), 12.0f, 0.0f},     // rounding to the count: first option
        {Param("Material"), 11.5f, 0.0f},     {Param("Scope"), 1.6f, 0.0f},
        {Param("Scope"), 2.0f, 0.0f},         {Param("Render_Scale"), 3.0f, 3.0f},
        {Param("Render_Scale"), 4.5f, 0.0f},
    };
    // The rows run in order on one instance, and the last one decides what the display text below
    // sees. Options are judged by their nearest index but keep the given float: Material's labels
    // run from 0 to 11, so 11.4 rounds to 11 and stays 11.4, while 11.5 rounds to 12 and becomes
    // 0.
    for (const auto& c : cases) {
        SetParam(instance, c.index, c.set);
        EXPECT_FLOAT_EQ(GetParam(instance, c.index), c.stored) << ParamName(c.index) << " set to " << c.set;
    }
    // The table's last row set 4.5, which rounds to 5, past the last label, so Render_Scale is now
    // at its first option.
    EXPECT_EQ(Plugin().ParamDisplayText(instance, Param("Render_Scale")), "Auto");
    SetParam(instance, Param("Render_Scale"), 3.0f);
    EXPECT_EQ(Plugin().ParamDisplayText(instance, Param("Render_Scale")), "50%");
    // The text names the option that every reader takes, the nearest one.
    SetParam(instance, Param("Scope"), 1.4f);
    EXPECT_EQ(Plugin().ParamDisplayText(instance, Param("Scope")), "Person");
}

TEST_F(PluginInstance, ExtremeValuesFollowOneRuleForStoreTextAndPicture) {
    // Each row starts from 1 (Material "Auto", Scope "Person", Mask_Source "Luma Key", Render_Scale
    // "Full", Glow 1). An option's value that rounds outside its labels, on either side and however far,
    // stores the first option. A row with a label's index renders as that label does.
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Separates two ways of rounding. Adding 0.5 and cutting off would pick option 1 for this
    // value, although the nearest is 0, so its row expects the first label and the first option's
    // picture.
    const float kBelowHalf = std::nextafter(0.5f, 0.0f);  // 0.49999997, which plus 0.5 rounds to 1 in float
    const struct {
        uint32_t index;
        float set;
        // False for non-finite values: the call must answer kFail and the 1 set beforehand must
        // still be there.
        bool accepted;
        float stored;
        // Null for a range parameter, whose display text is not checked.
        const char* text;
        // The option index whose picture this row has to match. Left empty, the row renders
        // nothing, which spares two instances and two frames.
        std::optional<float> rendersAs{};
    } cases[] = {
        {Param("Material"), 1e30f, true, 0.0f, "None"},      {Param("Material"), -1e30f, true, 0.0f, "None"},
        {Param("Material"), kMax, true, 0.0f, "None"},       {Param("Material"), -kMax, true, 0.0f, "None"},
        {Param("Material"), kInf, false, 1.0f, "Auto"},      {Param("Material"), -kInf, false, 1.0f, "Auto"},
        {Param("Material"), kNaN, false, 1.0f, "Auto"},      {Param("Material"), -0.0f, true, 0.0f, "None"},
        {Param("Material"), -1.0f, true, 0.0f, "None"},      {Param("Material"), -0.51f, true, 0.0f, "None"},
        {Param("Material"), -0.49f, true, -0.49f, "None"},   {Param("Material"), 11.49f, true, 11.49f, "Digital"},
        {Param("Material"), 11.5f, true, 0.0f, "None"},      {Param("Scope"), 1e30f, true, 0.0f, "Full Frame"},
        {Param("Scope"), -kMax, true, 0.0f, "Full Frame"},   {Param("Scope"), -0.51f, true, 0.0f, "Full Frame"},
        {Param("Scope"), 1.49f, true, 1.49f, "Person"},      {Param("Scope"), 1.5f, true, 0.0f, "Full Frame"},
        {Param("Mask_Source"), kBelowHalf, true, kBelowHalf, "Alpha (QorAlpha)", 0.0f},
        {Param("Mask_Source"), 0.5f, true, 0.5f, "Luma Key", 1.0f},
        {Param("Mask_Source"), -0.49f, true, -0.49f, "Alpha (QorAlpha)", 0.0f},
        {Param("Mask_Source"), 1.49f, true, 1.49f, "Luma Key", 1.0f},
        {Param("Render_Scale"), -1.0f, true, 0.0f, "Auto"},   {Param("Render_Scale"), 3.49f, true, 3.49f, "50%"},
        {Param("Render_Scale"), 3.5f, true, 0.0f, "Auto"},    {Param("Render_Scale"), kMax, true, 0.0f, "Auto"},
        {Param("Glow"), 1e30f, true, 1e30f, nullptr},        {Param("Glow"), -kMax, true, -kMax, nullptr},  // range units
        {Param("Glow"), kInf, false, 1.0f, nullptr},
    };
    void* instance = Instantiate(64, 36);
    for (const auto& c : cases) {
        SCOPED_TRACE(ParamName(c.index) + " set to " + testing::PrintToString(c.set));
        // Starting from 1 makes both outcomes visible: a refused value leaves 1, and a fallback to
        // the first option shows as 0 rather than as a value that was already there.
        SetParam(instance, c.index, 1.0f);
        EXPECT_EQ(Plugin().SetParam(instance, c.index, c.set), c.accepted ? ffabi::kSuccess : ffabi::kFail);
        // Exact comparison, because EXPECT_FLOAT_EQ accepts neighbouring floats and could not tell
        // kBelowHalf from 0.5. Negative zero still equals 0.0, so that row passes with either
        // sign.
        EXPECT_EQ(GetParam(instance, c.index), c.stored);
        if (c.text) {
            EXPECT_EQ(Plugin().ParamDisplayText(instance, c.index), c.text);
        }
        if (c.rendersAs) {
            // Within the two levels the studio light's noise moves between two instances' clocks.
            EXPECT_LE(WorstDifference(RenderWith(c.index, c.set), RenderWith(c.index, *c.rendersAs)), 2);
        }
    }
    // The two mask sources render far apart here, so a row rendering as the wrong one fails.
    EXPECT_GT(WorstDifference(RenderWith(Param("Mask_Source"), 0.0f), RenderWith(Param("Mask_Source"), 1.0f)), 50);
}

TEST_F(PluginInstance, NonFiniteValuesAreRefusedAndChangeNothing) {
    void* instance = Instantiate(64, 36);
    // A value of its own to lose: if a refused call reset or overwrote Glow, the check after the
    // loop would no longer find 0.25. Material is left at its default of 0 for the same check.
    SetParam(instance, Param("Glow"), 0.25f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(Plugin().SetParam(instance, Param("Glow"), bad), ffabi::kFail);
        EXPECT_EQ(Plugin().SetParam(instance, Param("Material"), bad), ffabi::kFail);
    }
    EXPECT_FLOAT_EQ(GetParam(instance, Param("Glow")), 0.25f);
    EXPECT_FLOAT_EQ(GetParam(instance, Param("Material")), 0.0f);
    // Indices start at 0, so the count itself is the first index past the end. Writing and reading
    // there must both fail.
    EXPECT_EQ(Plugin().SetParam(instance, ParamCount(), 0.5f), ffabi::kFail);
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameter, Number(ParamCount()), instance)));
    EXPECT_EQ(Plugin().SetTime(instance, std::numeric_limits<double>::quiet_NaN()), ffabi::kFail);
}

TEST_F(PluginInstance, InstancesKeepTheirOwnValues) {
    void* a = Instantiate(64, 36);
    void* b = Instantiate(64, 36);
    // Were both handles the same, the checks below would say nothing about separate storage, so
    // the test stops here.
    ASSERT_NE(a, b);
    SetParam(a, Param("Glow"), 0.9f);
    SetParam(b, Param("Glow"), 0.1f);
    EXPECT_FLOAT_EQ(GetParam(a, Param("Glow")), 0.9f);
    EXPECT_FLOAT_EQ(GetParam(b, Param("Glow")), 0.1f);
    // Ending one instance must not disturb the values of the other.
    Deinstantiate(a);
    EXPECT_FLOAT_EQ(GetParam(b, Param("Glow")), 0.1f);
}

TEST_F(PluginInstance, InputStatusAndElementValues) {
    void* instance = Instantiate(32, 32);
    // Input 0 answers 1 although no connect call or frame has come yet. Input 1 is past the single
    // input and fails.
    EXPECT_EQ(Call(ffabi::kGetInputStatus, Number(0), instance).number, 1u);
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetInputStatus, Number(1), instance)));
    float two = 2.0f;
    uint32_t bits;
    // The record carries the float as its 32-bit pattern, not as a converted integer. Copying the
    // bytes is the well-defined way to get that pattern.
    std::memcpy(&bits, &two, sizeof bits);
    ffabi::SetElementRecord inRange{Param("Material"), 3, Number(bits)};
    // Elements count from 0 to 11, so 12 is the first one outside, while 3 above is accepted.
    ffabi::SetElementRecord outOfRange{Param("Material"), 12, Number(bits)};
    EXPECT_EQ(Call(ffabi::kSetParameterElementValue, Pointer(&inRange), instance).number, ffabi::kSuccess);
    EXPECT_TRUE(IsFailure(Call(ffabi::kSetParameterElementValue, Pointer(&outOfRange), instance)));
    ffabi::ElementQueryRecord query{Param("Material"), 99};
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameterElementValue, Pointer(&query), instance)));
    // Starts at 7 x 7 so that the zeros checked below prove the failing call wrote the size
    // itself.
    ffabi::ThumbnailRecord thumbnail{7, 7, nullptr};
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetThumbnail, Pointer(&thumbnail), instance)));
    EXPECT_EQ(thumbnail.width, 0u);
    EXPECT_EQ(thumbnail.height, 0u);
    ffabi::ParamEventsRecord events{0, nullptr};
    EXPECT_EQ(Call(ffabi::kGetParameterEvents, Pointer(&events), instance).number, ffabi::kSuccess);
    EXPECT_EQ(events.count, 0u);
}

TEST_F(PluginInstance, ProcessesFramesAcrossConnectResizeAndDisconnect) {
    void* instance = Instantiate(64, 36);
    auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {128, 128, 128, 255}));
    // Runs before any connect call, so a frame must not depend on one.
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    EXPECT_EQ(Call(ffabi::kConnect, Number(0), instance).number, ffabi::kSuccess);
    EXPECT_EQ(Plugin().SetTime(instance, 0.5), ffabi::kSuccess);
    EXPECT_EQ(Plugin().SetBeat(instance, 128.0f, 0.25f), ffabi::kSuccess);
    EXPECT_EQ(Plugin().SetHostInfo(instance, "test host", "1"), ffabi::kSuccess);
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);

    // The host's target changes before the instance hears of the new size, so the next frame is
    // drawn into a target that matches the viewport given to Resize.
    UseHostTarget(48, 96);
    EXPECT_EQ(Plugin().Resize(instance, {0, 0, 48, 96}), ffabi::kSuccess);
    auto tall = qzhost::HostTexture::FromImage(qzhost::Image::Filled(48, 96, {128, 128, 128, 255}));
    // The whole resized target holds the flat grey's dimmed copy, 0.502 x (1 - 0.55) x 0.6 = 0.1355.
    const auto expectWholeTargetDimmedGrey = [&](const char* when) {
        const qzhost::Image out = HostTarget()->Read();
        // A fatal check leaves only this lambda, not the test. It has to come before the loops,
        // which read 48 x 96 pixels and would run outside a smaller image.
        ASSERT_EQ(out.width, 48);
        ASSERT_EQ(out.height, 96);
        int worst = 0;
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 48; ++x) {
                const auto p = out.At(x, y);
                // 0.1355 x 255 is 34.6, hence 35 for the three colours, with alpha opaque.
                // Visiting each pixel catches a frame that still covers only the old 64 x 36 area,
                // and keeping the largest deviation gives one failure message instead of
                // thousands.
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - (c < 3 ? 35 : 255)));
            }
        }
        EXPECT_LE(worst, 2) << when;
    };
    EXPECT_EQ(ProcessFrame(instance, tall), ffabi::kSuccess);
    expectWholeTargetDimmedGrey("after the resize");
    EXPECT_EQ(Call(ffabi::kDisconnect, Number(0), instance).number, ffabi::kSuccess);
    // Wipes the previous frame, which would otherwise satisfy the second check even if nothing
    // were drawn. On the cleared target alpha alone would be off by 255.
    HostTarget()->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ProcessFrame(instance, tall), ffabi::kSuccess);
    expectWholeTargetDimmedGrey("after disconnecting");
}

TEST_F(PluginInstance, FrameWithoutInputFailsForThatFrameOnly) {
    void* instance = Instantiate(32, 32);
    auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(32, 32, {200, 100, 50, 255}));
    // Shows that this input works, so the failures below come from what is changed in each record.
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);

    qzhost::FrameInput none(*HostTarget(), {});
    EXPECT_EQ(Call(ffabi::kProcessOpenGL, none.Mixed(), instance).number, ffabi::kFail);
    qzhost::FrameInput noTexture(*HostTarget(), {input.Record()});
    noTexture.Input(0).handle = 0;
    EXPECT_EQ(Call(ffabi::kProcessOpenGL, noTexture.Mixed(), instance).number, ffabi::kFail);
    qzhost::FrameInput nullPointers(*HostTarget(), {input.Record()});
    // The record was built with one input, and only its pointer to the inputs is taken away.
    nullPointers.Record().inputs = nullptr;
    EXPECT_EQ(Call(ffabi::kProcessOpenGL, nullPointers.Mixed(), instance).number, ffabi::kFail);

    // The same instance and input succeed again, so a refused frame leaves no lasting failure
    // behind.
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
}

// A host that hands over a texture it already deleted, or a name it never made, gets a failure answer
// and no GL error in its context.
TEST_F(PluginInstance, FrameWithATextureNameThatNamesNothingFails) {
    void* instance = Instantiate(32, 32);
    auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(32, 32, {200, 100, 50, 255}));
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    // glGenTextures only reserves a name; the first bind creates the texture object. Without it,
    // the delete below would have no real texture to remove.
    glBindTexture(GL_TEXTURE_2D, deleted);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &deleted);
    for (const GLuint name : {deleted, GLuint{0x7FFFFFF0}}) {
        qzhost::FrameInput frame(*HostTarget(), {input.Record()});
        // Only the name is replaced. The rest of the record still describes a valid 32 x 32 input,
        // so the name alone must cause the failure.
        frame.Input(0).handle = name;
        EXPECT_EQ(Call(ffabi::kProcessOpenGL, frame.Mixed(), instance).number, ffabi::kFail) << "texture " << name;
    }
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
}

TEST_F(PluginInstance, SecondInstanceSharesEveryProgramAndOutlivesTheFirst) {
    const auto programs = [] {
        std::set<GLuint> names;
        for (const auto& [kind, name] : LiveGlObjects()) {
            if (kind == 0) names.insert(name);  // 0: programs in LiveGlObjects
        }
        return names;
    };
    auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {128, 128, 128, 255}));
    void* first = Instantiate(64, 36);
    EXPECT_EQ(ProcessFrame(first, input), ffabi::kSuccess);
    // Taken after a frame, so programs built only while drawing are counted too.
    const std::set<GLuint> withFirst = programs();
    void* second = Instantiate(64, 36);
    // Equal sets mean the second instance neither added a program nor replaced one.
    EXPECT_EQ(programs(), withFirst);
    // The shared programs must survive this, since the next frame is drawn with them.
    Deinstantiate(first);
    EXPECT_EQ(ProcessFrame(second, input), ffabi::kSuccess);
    // The same flat grey as in the resize test, so the same expected level of 35.
    EXPECT_NEAR(HostTarget()->Read().At(10, 10)[0], 35, 2);
}

TEST_F(PluginInstance, HandleIsDeadAfterDeinstantiate) {
    void* instance = Instantiate(32, 32);
    Deinstantiate(instance);
    // The old handle must be recognised as dead and refused, for a plain read as well as for a
    // second deinstantiate.
    EXPECT_TRUE(IsFailure(Call(ffabi::kGetParameter, Number(0), instance)));
    EXPECT_TRUE(IsFailure(Call(ffabi::kDeinstantiateGL, Number(0), instance)));
}

TEST_F(PluginInstance, DeinitialiseLeavesInstancesAndHandedOutTextsAlive) {
    void* instance = Instantiate(32, 32);
    const auto* name = static_cast<const char*>(Call(ffabi::kGetParameterName, Number(Param("Glow"))).pointer);
    ASSERT_TRUE(name);
    // A copy of the characters, because the pointer itself is read again at the end, after the
    // plug-in was shut down and started again.
    const std::string nameBefore = name;
    // Called while an instance is still alive: its values must stay writable and it must go on
    // drawing before Initialise runs again.
    EXPECT_EQ(Plugin().Deinitialise(), ffabi::kSuccess);
    SetParam(instance, Param("Glow"), 0.6f);
    EXPECT_FLOAT_EQ(GetParam(instance, Param("Glow")), 0.6f);
    auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(32, 32, {10, 20, 30, 255}));
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    EXPECT_EQ(Plugin().Initialise(), ffabi::kSuccess);
    // Starting again must not register the parameters on top of the earlier ones, which would
    // raise the count.
    EXPECT_EQ(ParamCount(), 21u);
    // A host may keep code 5's text for as long as the library is loaded.
    EXPECT_EQ(std::string(name), nameBefore);
}

}  // namespace

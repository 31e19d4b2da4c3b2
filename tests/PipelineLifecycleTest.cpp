// The effect object's GL life outside a host: release before any set-up, twice in a row, and a
// set-up again after a release that rebuilds everything the first frame needs.
#include <array>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "effects/RAZO_Zentrelle.h"
#include "framework/RUZizu.h"
#include "host/GlContext.h"
#include "tests/support/EffectParams.h"
#include "tests/support/HostFixture.h"

namespace {

// Drives the effect object directly, with no plug-in library in between, so each test decides for
// itself when InitGL, SetViewport and DeInitGL run.
class PipelineLifecycle : public GlTest {
protected:
    // The target stays bound until the function returns. The status goes back unchecked, because
    // some callers expect success and another expects FF_FAIL.
    uint32_t Frame(RAZO_Zentrelle& effect, const qzhost::HostFramebuffer& target) {
        const auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {128, 128, 128, 255}));
        qzhost::ScopedHostTarget bind(target);
        qzhost::FrameInput frame(target, {input.Record()});
        return effect.ProcessOpenGL(&frame.Record());
    }
};

TEST_F(PipelineLifecycle, ReleaseToleratesNoSetUpAndASecondCall) {
    // Taken before the effect exists, so the comparison below covers its constructor as well as a
    // DeInitGL that has nothing to release.
    const auto before = LiveGlObjects();
    RAZO_Zentrelle effect;
    EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(LiveGlObjects(), before);

    qzhost::HostFramebuffer target(64, 36);
    // The host target owns GL objects too, so the rounds below need a second baseline that
    // includes them.
    const auto withTarget = LiveGlObjects();
    const ffabi::ViewportRecord viewport = target.Viewport();
    // The second round starts from an effect already released twice, which shows that DeInitGL
    // leaves it ready for another InitGL.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
        effect.SetViewport(viewport);
        ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
        // The dimmed grey of the flat picture: the second set-up rebuilt every target.
        EXPECT_NEAR(target.Read().At(10, 10)[0], 35, 2);
        effect.DeInitGL();
        effect.DeInitGL();
        // Equality catches both mistakes: an object the effect left behind would add an entry, and
        // a release that deleted one of the target's objects would remove one.
        EXPECT_EQ(LiveGlObjects(), withTarget);
    }
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
}

TEST_F(PipelineLifecycle, FrameAfterReleaseFailsWithoutDrawing) {
    // InitGL is not called on this effect, so ProcessOpenGL has nothing set up to draw with and
    // must say so by its status.
    RAZO_Zentrelle effect;
    qzhost::HostFramebuffer target(64, 36);
    target.Clear(0.2f, 0.4f, 0.6f, 1.0f);
    EXPECT_EQ(Frame(effect, target), FF_FAIL);
    // Blue was cleared to 0.6, and 0.6 * 255 = 153, so another value here would mean the failed
    // frame had drawn.
    EXPECT_NEAR(target.Read().At(5, 5)[2], 153, 1);
}

}  // namespace

namespace {

// Small effects of the framework that drive what Zentrelle does not use.
class ProbeEffect : public RUZizu {
public:
    // The order of the last three arguments differs from SetupEffect's, and int and bool convert
    // to each other silently, so a swapped pair would still compile.
    explicit ProbeEffect(const std::string& text, void (*declare)(ProbeEffect&) = nullptr, int defaultScope = 2,
                         int autoMaterial = 0, bool make3D = false) {
        // The test's own parameters must be declared before SetupEffect takes the shader text. A
        // plain function pointer is enough, since the lambdas passed in capture nothing.
        if (declare) declare(*this);
        SetupEffect(text, make3D, autoMaterial, defaultScope);
    }
    using RUZizu::AddParam;
};

// Runs a whole life of the effect, from set-up through one frame over black to release, and
// returns the centre texel. The checks are EXPECT and not ASSERT because an ASSERT cannot leave a
// function that returns a value.
std::array<uint8_t, 4> CentreAfterOneFrame(ProbeEffect& effect) {
    qzhost::HostFramebuffer target(16, 16);
    const ffabi::ViewportRecord viewport = target.Viewport();
    effect.SetViewport(viewport);
    EXPECT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    const auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(16, 16, {0, 0, 0, 255}));
    {
        // The inner block ends the binding and the frame record before DeInitGL runs. The picture
        // is read after the release, from the target, which belongs to the test and not to the
        // effect.
        qzhost::ScopedHostTarget bind(target);
        qzhost::FrameInput frame(target, {input.Record()});
        EXPECT_EQ(effect.ProcessOpenGL(&frame.Record()), FF_SUCCESS);
    }
    effect.DeInitGL();
    return target.Read().At(8, 8);
}

TEST_F(PipelineLifecycle, ColourParametersReachTheShaderAsVectors) {
    // Three scalar parameters in a row become one vec3 uniform under the first one's name. Red and
    // blue keep their defaults, 0.2 * 255 = 51 and 0.6 * 255 = 153.
    ProbeEffect rgb("void main() { fragColor = vec4(Tint, 1.0); }\n", [](ProbeEffect& e) {
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Tint", ffabi::kParamRed, 0.2f));
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Tint_Green", ffabi::kParamGreen, 0.4f));
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Tint_Blue", ffabi::kParamBlue, 0.6f));
    });
    // Set before InitGL, so the value has to last through set-up: green comes out as 255 and not
    // as its default, 0.4 * 255 = 102.
    ASSERT_EQ(rgb.SetFloatParameter(qztest::ParamIndexOf(rgb, "Tint_Green"), 1.0f), FF_SUCCESS);
    EXPECT_EQ(CentreAfterOneFrame(rgb), (std::array<uint8_t, 4>{51, 255, 153, 255}));

    // With an alpha parameter the uniform is a vec4. The components arrive as they were set, with
    // no conversion to RGB: 1.0, 0.5 and 0.0 give 255, 128 and 0, whereas a colour of brightness 0
    // would convert to black.
    ProbeEffect hsba("void main() { fragColor = vec4(Shade.xyz * Shade.w, Shade.w); }\n", [](ProbeEffect& e) {
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Shade", ffabi::kParamHue, 1.0f));
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Shade_Saturation", ffabi::kParamSaturation, 0.5f));
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Shade_Brightness", ffabi::kParamBrightness, 0.0f));
        e.AddParam(std::make_unique<ffglqs::ParamColour>("Shade_Alpha", ffabi::kParamAlpha, 1.0f));
    });
    EXPECT_EQ(CentreAfterOneFrame(hsba), (std::array<uint8_t, 4>{255, 128, 0, 255}));
}

TEST_F(PipelineLifecycle, SetUpThatFailsPartWayLeavesNothingBehind) {
    // The undeclared name makes the fragment shader fail to compile, so InitGL stops after it has
    // begun its work.
    ProbeEffect broken("void main() { fragColor = vec4(notDeclared, 1.0); }\n");
    qzhost::HostFramebuffer target(16, 16);
    const auto withTarget = LiveGlObjects();
    const ffabi::ViewportRecord viewport = target.Viewport();
    testing::internal::CaptureStdout();
    EXPECT_EQ(broken.InitGL(&viewport), FF_FAIL);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fragment Shader error: "), std::string::npos);
    TakeDriverErrors();
    // DeInitGL is not called here: a failing InitGL has to release by itself whatever it had made.
    EXPECT_EQ(LiveGlObjects(), withTarget);
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
}

TEST_F(PipelineLifecycle, SetUpVariants) {
    // A default scope of 2 gives Scope 0, while 0, 1 and the out-of-range 7 give 1; of these four,
    // 1 alone also switches Mask_Source to 1. The material is clamped: -3 becomes 0, 12 becomes 9,
    // and 6 and 4 pass unchanged.
    const struct {
        int defaultScope, autoMaterial;
        bool make3D;
        float scope, maskSource;
        int material;
    } cases[] = {
        {0, -3, false, 1.0f, 0.0f, 0}, {1, 12, true, 1.0f, 1.0f, 9}, {2, 6, false, 0.0f, 0.0f, 6}, {7, 4, true, 1.0f, 0.0f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("defaultScope " + std::to_string(c.defaultScope));
        ProbeEffect effect("void main() { fragColor = vec4(0.0); }\n", nullptr, c.defaultScope, c.autoMaterial, c.make3D);
        EXPECT_FLOAT_EQ(effect.FindParam("Scope")->GetValue(), c.scope);
        EXPECT_FLOAT_EQ(effect.FindParam("Mask_Source")->GetValue(), c.maskSource);
        EXPECT_EQ(effect.AutoMaterial(), c.material);
        EXPECT_EQ(effect.FindParam("Studio_3D") != nullptr, c.make3D);
        // The standard parameters in their order, with Studio_3D first only when asked for.
        std::vector<std::string> names;
        for (const auto& p : effect.Params()) names.push_back(p->GetName());
        std::vector<std::string> expected = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};
        // Studio_3D goes between Motion_Decay and Debris, so the list has 15 names with it and 14
        // without, and every later index moves by one.
        if (c.make3D) expected.push_back("Studio_3D");
        for (const char* n : {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope",
                              "Mask_Source", "Luma_Key", "Render_Scale"}) {
            expected.push_back(n);
        }
        EXPECT_EQ(names, expected);
    }
}

}  // namespace

namespace {

// Works through the plug-in's entry point, unlike the tests above, because the instance has to be
// released by a host call.
class ReleaseElsewhere : public HostFixture {};

// The numbers are the kinds LiveGlObjects reports. The context that owns the name must be current,
// since the same number may name something else in another one.
void DeleteObject(const std::pair<int, GLuint>& object) {
    const GLuint name = object.second;
    switch (object.first) {
        case 0: glDeleteProgram(name); break;
        case 1: glDeleteShader(name); break;
        case 2: glDeleteTextures(1, &name); break;
        case 3: glDeleteFramebuffers(1, &name); break;
        case 4: glDeleteBuffers(1, &name); break;
        default: glDeleteVertexArrays(1, &name); break;
    }
}

TEST_F(ReleaseElsewhere, CodeNineteenInAnotherContextLeavesThatContextsNamesAlone) {
    UseHostTarget(64, 36);
    const std::set<std::pair<int, GLuint>> before = LiveGlObjects();
    const ffabi::ViewportRecord viewport{0, 0, 64, 36};
    // Called directly, not through the fixture, whose host framebuffer exists only in the first context.
    void* instance = Library().Call(ffabi::kInstantiateGL, ffabi::Pointer(&viewport), nullptr).pointer;
    ASSERT_TRUE(instance);
    const auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {128, 128, 128, 255}));
    // One frame is run first, so that objects made while drawing are in the list as well. The
    // input texture was created after the snapshot and is listed too.
    EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    std::vector<std::pair<int, GLuint>> made;
    for (const auto& object : LiveGlObjects()) {
        if (!before.count(object)) made.push_back(object);
    }

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    // The second context's own buffers and vertex arrays under the names the instance holds in the first.
    std::vector<GLuint> buffers, arrays;
    for (const auto& [kind, name] : made) {
        // A fresh context hands out names of its own choosing, so buffers are made until one has
        // the wanted name: for name 3 that may take three. Binding is needed because a generated
        // name is not a buffer for glIsBuffer until it is first bound. The cap ends the search if
        // the name does not turn up.
        while (kind == 4 && !glIsBuffer(name) && buffers.size() < 4096) {
            buffers.emplace_back();
            glGenBuffers(1, &buffers.back());
            glBindBuffer(GL_ARRAY_BUFFER, buffers.back());
        }
        while (kind == 5 && !glIsVertexArray(name) && arrays.size() < 4096) {
            arrays.emplace_back();
            glGenVertexArrays(1, &arrays.back());
            glBindVertexArray(arrays.back());
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    // Without a buffer and a vertex array to lose, the comparison after the release would prove
    // nothing.
    ASSERT_FALSE(buffers.empty() || arrays.empty()) << "the instance holds a buffer and a vertex array";
    const std::set<std::pair<int, GLuint>> held = LiveGlObjects();
    // The release is expected to succeed even though the instance's own context is not current.
    EXPECT_EQ(Library().Call(ffabi::kDeinstantiateGL, ffabi::Number(0), instance).number, ffabi::kSuccess);
    EXPECT_EQ(LiveGlObjects(), held) << "code 19 deleted names of the context current at the time";
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glDeleteVertexArrays(static_cast<GLsizei>(arrays.size()), arrays.data());
    // The second context's objects are deleted while it is still current. The first must be
    // current again before the loop below, or the deletions would miss the instance's objects.
    other.reset();

    // Forgotten in its own context, where it would live until the context ends; deleted for later tests.
    GlTest::SetUp();
    for (const auto& object : made) DeleteObject(object);
    EXPECT_EQ(LiveGlObjects(), before);
}

}  // namespace

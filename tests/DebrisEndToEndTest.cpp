// Debris as a host sees it: moving pictures in through plugMain, the final pictures out; and the
// stage's GL life inside one effect object.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/RAZO_Zentrelle.h"
#include "ffgl/Scoped.h"
#include "tests/support/EffectFrames.h"
#include "tests/support/EffectParams.h"
#include "tests/support/HostFixture.h"
#include "tests/support/Pieces.h"

namespace {

constexpr float kNone = 0.0f;
constexpr float kAuto = 1.0f;
constexpr float kSparks = 9.0f;
constexpr float kFull = 1.0f;
constexpr float kHalf = 3.0f;

// A white square on opaque black: bright enough for the luma key, so the mask follows it.
qzhost::Image WhiteSquare(int width, int height, int left, int bottom, int side) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = std::max(0, bottom); y < std::min(height, bottom + side); ++y) {
        for (int x = std::max(0, left); x < std::min(width, left + side); ++x) {
            std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
        }
    }
    return picture;
}

// Pixels where two pictures differ by more than one step in any channel.
std::vector<std::array<int, 2>> Differences(const qzhost::Image& a, const qzhost::Image& b) {
    std::vector<std::array<int, 2>> at;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const auto p = a.At(x, y), q = b.At(x, y);
            for (int c = 0; c < 4; ++c) {
                if (std::abs(p[c] - q[c]) > 1) {
                    at.push_back({x, y});
                    break;
                }
            }
        }
    }
    return at;
}

class DebrisEndToEnd : public HostFixture {
protected:
    // Frame n of a steady 60 fps clock into the current host target.
    qzhost::Image Frame(void* instance, int n, const qzhost::Image& picture) {
        EXPECT_EQ(Plugin().SetTime(instance, n / 60.0), ffabi::kSuccess);
        const auto input = qzhost::HostTexture::FromImage(picture);
        EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess) << "frame " << n;
        return HostTarget()->Read();
    }
    // The body keyed by luma; a still hue, so instances drawn at different moments can be compared.
    void* KeyedInstance(int width, int height, float material, float debris, float renderScale = kFull) {
        void* instance = Instantiate(width, height);
        SetParam(instance, Param("Hue_Speed"), 0.0f);
        SetParam(instance, Param("Scope"), 1.0f);
        SetParam(instance, Param("Mask_Source"), 1.0f);
        SetParam(instance, Param("Material"), material);
        SetParam(instance, Param("Debris"), debris);
        SetParam(instance, Param("Render_Scale"), renderScale);
        return instance;
    }
};

TEST_F(DebrisEndToEnd, PiecesAppearOnlyOnceTheBodyMoves) {
    // The square rests for 8 frames, then moves right by 5 pixels a frame.
    constexpr int kStart = 8;
    void* withDebris = KeyedInstance(320, 180, kSparks, 1.0f);
    void* without = KeyedInstance(320, 180, kSparks, 0.0f);
    int firstPieces = -1;
    for (int n = 0; n < kStart + 12; ++n) {
        const qzhost::Image picture = WhiteSquare(320, 180, 60 + 5 * std::max(0, n - kStart), 70, 40);
        const qzhost::Image out = Frame(withDebris, n, picture);
        const bool pieces = !Differences(out, Frame(without, n, picture)).empty();
        if (n < kStart) {
            EXPECT_FALSE(pieces) << "frame " << n << ": a body at rest sheds nothing";
        }
        if (pieces && firstPieces < 0) firstPieces = n;
        if (n >= kStart && n % 3 == 0) {
            char name[40];
            std::snprintf(name, sizeof name, "debris-sparks-%02d", n);
            WriteOutputPng(name, out);
        }
    }
    EXPECT_GE(firstPieces, kStart + 1);
    EXPECT_LE(firstPieces, kStart + 8) << "pieces within a few frames of the start";
}

TEST_F(DebrisEndToEnd, SwitchedOffTheFrameIsTheOrdinaryOne) {
    // At "50%" and at rest, so no piece is born: the on cases draw the ordinary picture as well, from
    // their own half-size target and without the copy pass.
    const struct {
        const char* what;
        float material, debris;
        bool on;
    } cases[] = {
        {"Sparks, Debris 0", kSparks, 0.0f, false},  // the reference
        {"None, Debris 1", kNone, 1.0f, false},
        {"Sparks, Debris 0.001", kSparks, 0.001f, false},
        {"Sparks, Debris 0.0011", kSparks, 0.0011f, true},
        {"Auto, Debris 0.35", kAuto, 0.35f, true},
    };
    UseHostTarget(160, 90);
    std::vector<qzhost::Image> reference;
    size_t referenceObjects = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = LiveGlObjects();
        void* instance = KeyedInstance(160, 90, c.material, c.debris, kHalf);
        for (int n = 0; n < 3; ++n) {
            const qzhost::Image out = Frame(instance, n, WhiteSquare(160, 90, 50, 30, 30));
            if (reference.size() < 3) {
                reference.push_back(out);
            } else {
                EXPECT_EQ(out.rgba, reference[n].rgba) << "frame " << n;
            }
        }
        const size_t made = LiveGlObjects().size() - before.size();
        if (referenceObjects == 0) referenceObjects = made;
        // On, the stage makes its own targets and programs; off, nothing beyond the ordinary frame's.
        if (c.on) {
            EXPECT_GT(made, referenceObjects);
        } else {
            EXPECT_EQ(made, referenceObjects);
        }
        Deinstantiate(instance);
    }
}

TEST_F(DebrisEndToEnd, AMaterialOutsideTheLabelsRendersAsNone) {
    // A value outside the labels is stored as "None", so it must draw what "None" draws and leave the
    // stage unmade: no target or program of its own, where "Sparks" makes them.
    UseHostTarget(160, 90);
    const auto run = [this](float material) {
        const size_t before = LiveGlObjects().size();
        void* instance = KeyedInstance(160, 90, material, 1.0f);
        std::vector<qzhost::Image> out;
        for (int n = 0; n < 3; ++n) out.push_back(Frame(instance, n, WhiteSquare(160, 90, 50, 30, 30)));
        const size_t made = LiveGlObjects().size() - before;
        Deinstantiate(instance);
        return std::make_pair(out, made);
    };
    const auto none = run(kNone);
    EXPECT_GT(run(kSparks).second, none.second) << "the stage makes objects of its own when it runs";
    for (float material : {-1.0f, -0.51f, 11.5f, 1e30f, -std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(material);
        const auto out = run(material);
        EXPECT_EQ(out.second, none.second);
        for (int n = 0; n < 3; ++n) EXPECT_EQ(out.first[n].rgba, none.first[n].rgba) << "frame " << n;
    }
}

TEST_F(DebrisEndToEnd, NothingIsLeftAfterTheLastInstance) {
    UseHostTarget(160, 90);
    const auto before = LiveGlObjects();
    void* a = KeyedInstance(160, 90, kSparks, 1.0f);
    void* b = KeyedInstance(160, 90, kSparks, 1.0f, kHalf);
    for (int n = 0; n < 14; ++n) {
        const qzhost::Image picture = WhiteSquare(160, 90, 20 + 4 * n, 30, 24);
        for (void* instance : {a, b}) Frame(instance, n, picture);
    }
    EXPECT_GT(LiveGlObjects().size(), before.size());
    Deinstantiate(a);
    Deinstantiate(b);
    EXPECT_EQ(LiveGlObjects(), before);
}

// ---- The stage inside one effect object ----

class DebrisLifecycle : public GlTest {
protected:
    static void Configure(RAZO_Zentrelle& effect, float material) {
        for (const auto& [name, value] : {std::pair<const char*, float>{"Hue_Speed", 0.0f}, {"Scope", 1.0f},
                                          {"Mask_Source", 1.0f}, {"Material", material}, {"Debris", 1.0f}}) {
            ASSERT_EQ(effect.SetFloatParameter(qztest::ParamIndexOf(effect, name), value), FF_SUCCESS);
        }
    }
    static qzhost::Image Frame(RAZO_Zentrelle& effect, int n, const qzhost::Image& picture,
                               const qzhost::HostFramebuffer& target) {
        return qztest::DrawEffectFrame(effect, n, n / 60.0, picture, target);
    }
    // The life of every piece.
    static std::vector<float> Lives(RAZO_Zentrelle& effect) {
        std::vector<float> lives;
        for (const qztest::Piece& piece : qztest::ReadPieces(effect.Debris())) lives.push_back(piece.life());
        return lives;
    }
    static int Living(const std::vector<float>& lives) {
        return static_cast<int>(std::count_if(lives.begin(), lives.end(), [](float life) { return life > 0.0f; }));
    }
};

TEST_F(DebrisLifecycle, PiecesAreBornNextToTheMovingEdges) {
    RAZO_Zentrelle effect;
    Configure(effect, kSparks);
    const qzhost::HostFramebuffer target(320, 180);
    qztest::SetUpEffectGl(effect, target);
    int born = 0;
    for (int n = 0; n < 24; ++n) {
        const int left = 60 + 5 * std::max(0, n - 8);
        Frame(effect, n, WhiteSquare(320, 180, left, 70, 40), target);
        const std::vector<qztest::Piece> pieces = qztest::ReadPieces(effect.Debris());
        for (int i = 0; i < qz::kDebrisPieces; ++i) {
            if (!pieces[i].spawned()) continue;
            ++born;
            // Distance in pixels from the square's outline.
            const double x = pieces[i].s0[0] * 320.0, y = pieces[i].s0[1] * 180.0;
            const double dx = std::max({left - x, x - (left + 40), 0.0}), dy = std::max({70 - y, y - 110, 0.0});
            const double inside = std::min({x - left, left + 40 - x, y - 70, 110 - y});
            EXPECT_LE(std::max(std::hypot(dx, dy), inside), 12.0) << "piece " << i << " at " << x << "," << y;
            EXPECT_GE(n, 9) << "born at rest, frame " << n;
        }
    }
    EXPECT_GT(born, 10);
    effect.DeInitGL();
}

TEST_F(DebrisLifecycle, AResizeKeepsThePiecesFlying) {
    RAZO_Zentrelle effect;
    Configure(effect, kSparks);
    const qzhost::HostFramebuffer small(320, 180), large(480, 270);
    qztest::SetUpEffectGl(effect, small);
    std::vector<float> before;
    for (int n = 0; n < 20 && Living(before) < 5; ++n) {
        Frame(effect, n, WhiteSquare(320, 180, 60 + 6 * n, 70, 40), small);
        before = Lives(effect);
    }
    ASSERT_GE(Living(before), 5);
    const GLuint stateTexture = effect.Debris().StateMember(0, 0).texture;

    const ffabi::ViewportRecord viewport = large.Viewport();
    ASSERT_EQ(effect.Resize(&viewport), FF_SUCCESS);
    Frame(effect, 20, WhiteSquare(480, 270, 300, 105, 60), large);
    EXPECT_EQ(effect.Debris().Width(), 480);
    EXPECT_EQ(effect.Debris().Height(), 270);
    EXPECT_EQ(effect.Debris().StateMember(0, 0).texture, stateTexture) << "the state is kept";
    const std::vector<float> after = Lives(effect);
    int flying = 0;
    for (int i = 0; i < qz::kDebrisPieces; ++i) flying += before[i] > 0.1f && after[i] > 0.0f && after[i] < before[i];
    EXPECT_GT(flying, 0) << "pieces alive before the resize go on ageing";
    effect.DeInitGL();
}

TEST_F(DebrisLifecycle, AFailedCompileLatchesTheStageOff) {
    RAZO_Zentrelle broken, plain;
    Configure(broken, kSparks);
    Configure(plain, kNone);
    for (RAZO_Zentrelle* effect : {&broken, &plain}) {
        ASSERT_EQ(effect->SetFloatParameter(qztest::ParamIndexOf(*effect, "Render_Scale"), kHalf), FF_SUCCESS);
    }
    const qz::DebrisSources sources = broken.Debris().Sources();
    qz::DebrisSources brokenRender = sources;
    brokenRender.pieces = "#version 410 core\nvoid main() { no such thing; }\n";
    broken.DebrisForTest().ReplaceSourcesForTest(brokenRender);
    const qzhost::HostFramebuffer a(160, 90), b(160, 90);
    qztest::SetUpEffectGl(broken, a);
    qztest::SetUpEffectGl(plain, b);
    for (int n = 0; n < 10; ++n) {
        if (n == 5) broken.DebrisForTest().ReplaceSourcesForTest(sources);  // the latch holds even so
        const qzhost::Image picture = WhiteSquare(160, 90, 20 + 4 * n, 30, 24);
        EXPECT_EQ(Frame(broken, n, picture, a).rgba, Frame(plain, n, picture, b).rgba) << "frame " << n;
        // The driver reports the failed compile once: no further attempt follows.
        EXPECT_EQ(TakeDriverErrors().empty(), n > 0) << "frame " << n;
        EXPECT_TRUE(broken.Debris().CompileFailed());
        EXPECT_FALSE(broken.Debris().SimulationProgram().IsReady());
        EXPECT_FALSE(broken.Debris().AtlasMember(0).Exists());
        EXPECT_FALSE(broken.Debris().HasEffectTarget());
    }

    // A new set-up compiles again.
    broken.DeInitGL();
    EXPECT_FALSE(broken.Debris().CompileFailed());
    qztest::SetUpEffectGl(broken, a);
    Frame(broken, 10, WhiteSquare(160, 90, 60, 30, 24), a);
    EXPECT_TRUE(broken.Debris().PiecesProgram(0).IsReady() && broken.Debris().CompositeProgram().IsReady());
    EXPECT_EQ(broken.Debris().Width(), 80);
    broken.DeInitGL();
    plain.DeInitGL();
}

TEST_F(DebrisLifecycle, ReleaseDeletesEveryDebrisObjectAndASetUpStartsAgain) {
    RAZO_Zentrelle effect;
    Configure(effect, kSparks);
    const qzhost::HostFramebuffer target(160, 90);
    const auto before = LiveGlObjects();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qztest::SetUpEffectGl(effect, target);
        const qz::DebrisStage& stage = effect.Debris();
        // Built at set-up, every shape's: the first debris frame and a change of material compile nothing.
        const auto programNames = [&stage] {
            std::vector<GLuint> names = {stage.SimulationProgram().GetGLID(), stage.CompositeProgram().GetGLID(),
                                         stage.AtlasProgram().GetGLID()};
            for (int shape = 0; shape < qz::kDebrisShapes; ++shape) names.push_back(stage.PiecesProgram(shape).GetGLID());
            return names;
        };
        const std::vector<GLuint> programs = programNames();
        EXPECT_EQ(std::count(programs.begin(), programs.end(), 0u), 0);
        for (int n = 0; n < 16; ++n) Frame(effect, n, WhiteSquare(160, 90, 20 + 4 * n, 30, 24), target);
        EXPECT_EQ(programNames(), programs);
        EXPECT_TRUE(stage.StateMember(3, 1).Exists() && stage.AtlasMember(1).Exists() &&
                    stage.Layer(qz::kDebrisLayers - 1).Exists());
        EXPECT_GT(Living(Lives(effect)), 0);
        effect.DeInitGL();
        EXPECT_EQ(LiveGlObjects(), before);
        EXPECT_FALSE(stage.SimulationProgram().IsReady() || stage.PiecesProgram(0).IsReady() ||
                     stage.CompositeProgram().IsReady() || stage.AtlasProgram().IsReady() ||
                     stage.Layer(0).Exists());
        EXPECT_FALSE(stage.HasEffectTarget());
        EXPECT_EQ(stage.Width(), 0);
        effect.DeInitGL();
    }
}

}  // namespace

namespace {

// Live textures of this size and internal format, as a host would count what the plug-in holds.
int LiveTextures(int width, int height, GLint format) {
    int count = 0;
    for (const auto& [kind, name] : GlTest::LiveGlObjects()) {
        if (kind != 2) continue;
        ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, name);
        GLint w = 0, h = 0, f = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        count += w == width && h == height && f == format;
    }
    return count;
}

// Two instances in one context hold one set of full-float layers between them; an instance lets it go 60
// frames after its last frame with debris, whether Debris went to 0 or Material to "None", and the set is
// gone once neither holds it; debris back on makes it again. A wide, low output keeps the field grid small.
TEST_F(DebrisEndToEnd, InstancesShareTheLayersAndLetThemGoSixtyFramesAfterTheirLastDebris) {
    UseHostTarget(160, 20);
    void* a = KeyedInstance(160, 20, kSparks, 1.0f);
    void* b = KeyedInstance(160, 20, kSparks, 1.0f);
    const auto layers = [] { return LiveTextures(160, 20, GL_RGBA32F); };
    int n = 0;
    const auto frames = [&](std::initializer_list<void*> instances, int count) {
        for (int i = 0; i < count; ++i, ++n) {
            for (void* instance : instances) Frame(instance, n, WhiteSquare(160, 20, 20 + (n % 20) * 4, 4, 12));
        }
    };
    frames({a, b}, 2);
    EXPECT_EQ(layers(), qz::kDebrisLayers) << "one set for both";

    SetParam(b, Param("Debris"), 0.0f);
    frames({a, b}, 60);
    EXPECT_EQ(layers(), qz::kDebrisLayers) << "kept while the other instance draws debris";

    SetParam(a, Param("Material"), kNone);
    frames({a}, 59);
    EXPECT_EQ(layers(), qz::kDebrisLayers) << "59 frames after the last debris";
    frames({a}, 1);
    EXPECT_EQ(layers(), 0) << "60 frames after";

    SetParam(a, Param("Material"), kSparks);
    frames({a}, 1);
    EXPECT_EQ(layers(), qz::kDebrisLayers) << "debris back on";
    Deinstantiate(a);
    Deinstantiate(b);
}

}  // namespace

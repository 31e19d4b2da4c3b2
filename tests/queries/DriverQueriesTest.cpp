// How often a frame asks the driver for state. On a threaded driver every glGet waits for the driver's
// thread, so the plug-in asks for the host's bindings once per frame however many passes it draws.
// This program defines glGetIntegerv, glIsEnabled and glClear itself and exports them, so the loaded
// plug-in's calls come here first; it counts the queries made from the plug-in file, notes the
// framebuffers the plug-in clears, and hands every call to the real function, except that a test may make
// the texture size limit it answers the plug-in smaller.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "ffgl/Scoped.h"
#include "tests/support/HostFixture.h"

namespace {

int queries = 0;
GLint maxTextureSize = 0;  // what the plug-in is told; 0 for the driver's own answer
std::multiset<GLint> clearedFramebuffers;  // draw framebuffers bound at the plug-in's clears

bool FromPlugin(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "Qor_Zentrelle");
}

}  // namespace

extern "C" void glGetIntegerv(GLenum pname, GLint* data) {
    using Real = void (*)(GLenum, GLint*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    const bool fromPlugin = FromPlugin(__builtin_return_address(0));
    if (fromPlugin) ++queries;
    real(pname, data);
    if (fromPlugin && pname == GL_MAX_TEXTURE_SIZE && maxTextureSize > 0) *data = maxTextureSize;
}

extern "C" GLboolean glIsEnabled(GLenum cap) {
    using Real = GLboolean (*)(GLenum);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glIsEnabled"));
    if (FromPlugin(__builtin_return_address(0))) ++queries;
    return real(cap);
}

extern "C" void glClear(GLbitfield mask) {
    using Real = void (*)(GLbitfield);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glClear"));
    if (FromPlugin(__builtin_return_address(0))) {
        GLint framebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        clearedFramebuffers.insert(framebuffer);
    }
    real(mask);
}

namespace {

struct Setting {
    std::string name;
    std::vector<std::pair<uint32_t, float>> params;
    bool hostTestsOn = false;  // the host's scissor and depth tests
};

class DriverQueries : public HostFixture {};

// The same bound for the plain frame, a scaled frame (one more pass and a copy) and a frame with debris
// (its simulation, atlas and render passes), with the host's scissor and depth tests off or on: the
// count does not grow with the passes. The frame's one read is of the two framebuffer bindings, the
// viewport and the host's scissor and depth switches.
TEST_F(DriverQueries, AFrameAsksForTheBindingsOnceWhateverItsPasses) {
#if defined(QZ_CHECK_BINDINGS) || !defined(NDEBUG)
    GTEST_SKIP() << "a build that checks its bindings asks the driver at every scope's end";
#endif
    const std::vector<Setting> settings = {
        {"defaults", {}},
        {"Render Scale 50%", {{Param("Render_Scale"), 3.0f}}},
        {"debris Sparks on a luma key",
         {{Param("Scope"), 1.0f}, {Param("Mask_Source"), 1.0f}, {Param("Debris"), 1.0f}, {Param("Material"), 9.0f}}},
        {"debris Sparks, the host's scissor and depth tests on",
         {{Param("Scope"), 1.0f}, {Param("Mask_Source"), 1.0f}, {Param("Debris"), 1.0f}, {Param("Material"), 9.0f}},
         true},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        void* instance = Instantiate(320, 180);
        if (setting.hostTestsOn) {
            UseHostScissor(20, 10, 280, 160);
            UseHostDepthTest();
        }
        for (const auto& [index, value] : setting.params) SetParam(instance, index, value);
        for (int n = 0; n < 3; ++n) {
            qzhost::Image picture = qzhost::Image::Filled(320, 180, {0, 0, 0, 255});
            for (int y = 60; y < 120; ++y) {
                for (int x = 40 + 12 * n; x < 100 + 12 * n; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
            }
            const auto input = qzhost::HostTexture::FromImage(picture);
            ASSERT_EQ(Plugin().SetTime(instance, n / 60.0), ffabi::kSuccess);
            // The first frames make the targets, which may ask for limits; later frames only draw.
            queries = 0;
            ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
            if (n < 2) continue;
            EXPECT_LE(queries, 5) << "frame " << n;
            EXPECT_GE(queries, 1) << "frame " << n << ": the plug-in's calls do not reach this program";
        }
        Deinstantiate(instance);
        SwitchHostTestsOff();
    }
}

// The field targets (480 texels across) cannot be made while the limit is 256: those frames fail, and the
// first frame after the limit is lifted makes them and draws.
TEST_F(DriverQueries, FieldTargetsThatCannotBeMadeAreTriedAgainNextFrame) {
    void* instance = Instantiate(320, 180);
    qzhost::Image picture = qzhost::Image::Filled(320, 180, {0, 0, 0, 255});
    for (int y = 60; y < 120; ++y) {
        for (int x = 100; x < 200; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    const auto input = qzhost::HostTexture::FromImage(picture);
    maxTextureSize = 256;
    for (int n = 0; n < 2; ++n) EXPECT_EQ(ProcessFrame(instance, input), ffabi::kFail) << "frame " << n;
    maxTextureSize = 0;
    HostTarget()->Clear(0, 0, 0, 0);
    ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess);
    const qzhost::Image out = HostTarget()->Read();
    EXPECT_TRUE(std::any_of(out.rgba.begin(), out.rgba.end(), [](uint8_t v) { return v > 0; })) << "the frame draws";
    Deinstantiate(instance);
}

// How many of the framebuffers cleared since the last call have a colour texture of width x height.
int ClearsOfSize(int width, int height) {
    int count = 0;
    for (const GLint framebuffer : clearedFramebuffers) {
        if (framebuffer == 0 || !glIsFramebuffer(framebuffer)) continue;
        GLint texture = 0, w = 0, h = 0;
        {
            ffglex::ScopedFBOBinding bound(static_cast<GLuint>(framebuffer));
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
        }
        if (!glIsTexture(texture)) continue;
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, previous);
        count += w == width && h == height;
    }
    clearedFramebuffers.clear();
    return count;
}

// A keyed "Person" is stabilised in a copy the size of the input picture (640 x 100 here, a size no
// other target has; the field grid is 480 x 270). While the limit keeps that copy from being made, the
// frame goes on with the host's picture; once it is made, both members are cleared before the warm-up
// reads them.
TEST_F(DriverQueries, StabilisedCopyIsClearedWhenMadeAndSkippedWhenItCannotBe) {
    void* instance = Instantiate(320, 180);
    SetParam(instance, Param("Scope"), 1.0f);
    qzhost::Image picture = qzhost::Image::Filled(640, 100, {0, 0, 0, 0});
    for (int y = 30; y < 70; ++y) {
        for (int x = 200; x < 400; ++x) std::fill_n(picture.Pixel(x, y), 4, uint8_t{255});
    }
    const auto input = qzhost::HostTexture::FromImage(picture);
    const struct {
        GLint limit;
        int clears;
        const char* what;
    } frames[] = {
        {512, 0, "the copy cannot be made: skipped"},
        {0, 2, "made: both members cleared"},
        {0, 0, "kept: not cleared again"},
    };
    clearedFramebuffers.clear();
    for (const auto& f : frames) {
        maxTextureSize = f.limit;
        HostTarget()->Clear(0, 0, 0, 0);
        ASSERT_EQ(ProcessFrame(instance, input), ffabi::kSuccess) << f.what;
        maxTextureSize = 0;
        EXPECT_EQ(ClearsOfSize(640, 100), f.clears) << f.what;
        const qzhost::Image out = HostTarget()->Read();
        EXPECT_TRUE(std::any_of(out.rgba.begin(), out.rgba.end(), [](uint8_t v) { return v > 0; })) << f.what;
    }
    Deinstantiate(instance);
}

}  // namespace

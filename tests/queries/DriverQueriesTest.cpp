// How often a frame asks the driver for state. On a threaded driver every glGet waits for the driver's
// thread, so the plug-in asks for the host's bindings once per frame however many passes it draws.
// This program defines glGetIntegerv itself and exports it, so the loaded plug-in's calls come here
// first; it counts those made from the plug-in file and hands every call to the real function, except
// that a test may make the texture size limit it answers the plug-in smaller.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/HostFixture.h"

namespace {

int queries = 0;
GLint maxTextureSize = 0;  // what the plug-in is told; 0 for the driver's own answer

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

namespace {

constexpr uint32_t kDebris = 11;
constexpr uint32_t kMaterial = 14;
constexpr uint32_t kScope = 17;
constexpr uint32_t kMaskSource = 18;
constexpr uint32_t kRenderScale = 20;

struct Setting {
    std::string name;
    std::vector<std::pair<uint32_t, float>> params;
};

class DriverQueries : public HostFixture {};

// The same bound for the plain frame, a scaled frame (one more pass and a copy) and a frame with debris
// (its simulation, atlas and render passes): the count does not grow with the passes.
TEST_F(DriverQueries, AFrameAsksForTheBindingsOnceWhateverItsPasses) {
    const std::vector<Setting> settings = {
        {"defaults", {}},
        {"Render Scale 50%", {{kRenderScale, 3.0f}}},
        {"debris Sparks on a luma key", {{kScope, 1.0f}, {kMaskSource, 1.0f}, {kDebris, 1.0f}, {kMaterial, 9.0f}}},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        void* instance = Instantiate(320, 180);
        for (const auto& [index, value] : setting.params) SetParam(instance, index, value);
        for (int n = 0; n < 6; ++n) {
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
            EXPECT_LE(queries, 3) << "frame " << n;
            EXPECT_GE(queries, 1) << "frame " << n << ": the plug-in's calls do not reach this program";
        }
        Deinstantiate(instance);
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

}  // namespace

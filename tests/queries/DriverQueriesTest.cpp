// How often a frame asks the driver for state. On a threaded driver every glGet waits for the driver's
// thread, so the plug-in asks for the host's bindings once per frame however many passes it draws.
// This program defines glGetIntegerv itself and exports it, so the loaded plug-in's calls come here
// first; it counts those made from the plug-in file and hands every call to the real function.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "tests/HostFixture.h"

namespace {

int queries = 0;

bool FromPlugin(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "Qor_Zentrelle");
}

}  // namespace

extern "C" void glGetIntegerv(GLenum pname, GLint* data) {
    using Real = void (*)(GLenum, GLint*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    if (FromPlugin(__builtin_return_address(0))) ++queries;
    real(pname, data);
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

}  // namespace

// Writes every shader text the plug-in file hands the driver into a folder, one file a shader, named for
// its stage (.vert, .geom, .frag), so tests/check-glsl.sh can validate each against the GLSL version it
// states. The plug-in's GL entry points come from glXGetProcAddressARB, which this program defines and
// exports: its glShaderSource notes the text and passes it on. Every parameter is swept through its
// options or the ends of its range over a moving picture, alone and all together, so every program the
// settings can call for gets compiled. Usage: qz-shader-texts <plug-in file> <empty folder>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/GlContext.h"
#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"

namespace {

using ShaderSourceFn = void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*);
ShaderSourceFn realShaderSource = nullptr;
std::map<std::string, GLenum> texts;  // each distinct text with its stage

// The host side of this program compiles through the same entry point; only the plug-in's texts count.
bool FromPlugin(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "Qor_Zentrelle");
}

void RecordShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    if (!FromPlugin(__builtin_return_address(0))) {
        realShaderSource(shader, count, strings, lengths);
        return;
    }
    std::string text;
    for (GLsizei i = 0; i < count; ++i) {
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], lengths[i]) : std::string(strings[i]);
    }
    GLint stage = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &stage);
    texts.emplace(text, static_cast<GLenum>(stage));
    realShaderSource(shader, count, strings, lengths);
}

using GetProcFn = void (*(*)(const GLubyte*))();
GetProcFn RealGetProcAddress() {
    static const auto real = reinterpret_cast<GetProcFn>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return real;
}

}  // namespace

extern "C" void (*glXGetProcAddressARB(const GLubyte* name))() {
    void (*address)() = RealGetProcAddress() ? RealGetProcAddress()(name) : nullptr;
    if (address && std::string(reinterpret_cast<const char*>(name)) == "glShaderSource") {
        realShaderSource = reinterpret_cast<ShaderSourceFn>(address);
        return reinterpret_cast<void (*)()>(&RecordShaderSource);
    }
    return address;
}

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kFramesPerSetting = 4;

// A bright block on black that moves a few pixels each frame, so motion, edges and debris have work.
qzhost::Image MovingBlock(int frame) {
    qzhost::Image picture = qzhost::Image::Filled(kWidth, kHeight, {0, 0, 0, 255});
    const int left = 8 + (frame % 12) * 5;
    for (int y = 16; y < 48; ++y) {
        for (int x = left; x < left + 24; ++x) {
            uint8_t* pixel = picture.Pixel(x, y);
            pixel[0] = pixel[1] = pixel[2] = 255;
        }
    }
    return picture;
}

// The values each parameter is tried at: each option, or both ends of its range.
std::vector<std::vector<float>> ValuesToTry(const qzhost::PluginClient& plugin, void* instance) {
    std::vector<std::vector<float>> values;
    for (uint32_t i = 0; i < plugin.ParamCount(); ++i) {
        std::vector<float> tried;
        const uint32_t type = plugin.ParamType(i);
        if (type == ffabi::kParamText || type == ffabi::kParamFile || type == ffabi::kParamBuffer) {
            values.push_back(tried);
            continue;
        }
        if (const uint32_t elements = plugin.ElementCount(i, instance); type == ffabi::kParamOption && elements > 0) {
            for (uint32_t e = 0; e < elements; ++e) tried.push_back(plugin.ElementValue(i, e, instance));
        } else if (const std::optional<qzhost::ParamRange> range = plugin.Range(i)) {
            tried = {range->min, range->max};
        } else {
            tried = {0.0f, 1.0f};
        }
        values.push_back(tried);
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz-shader-texts <plug-in file> <empty folder>\n");
        return 2;
    }
    std::string error;
    const std::unique_ptr<qzhost::GlContext> context = qzhost::GlContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "qz-shader-texts: no OpenGL context: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(argv[1], &error);
    if (!library) {
        std::fprintf(stderr, "qz-shader-texts: %s\n", error.c_str());
        return 1;
    }
    const qzhost::PluginClient plugin(
        [&library](uint32_t code, ffabi::FfMixed input, void* instance) { return library->Call(code, input, instance); });
    plugin.Initialise();
    qzhost::HostFramebuffer target(kWidth, kHeight);
    void* instance = nullptr;
    {
        qzhost::ScopedHostTarget bound(target);
        instance = plugin.Instantiate(target.Viewport());
    }
    // A program the driver refuses fails the instance; what was handed over up to there is still written.
    int frame = 0;
    if (instance) {
        const std::vector<std::vector<float>> values = ValuesToTry(plugin, instance);
        std::vector<float> defaults;
        for (uint32_t i = 0; i < values.size(); ++i) defaults.push_back(plugin.GetParam(instance, i));
        auto play = [&](const std::vector<std::pair<uint32_t, float>>& setting) {
            for (uint32_t i = 0; i < values.size(); ++i) {
                if (!values[i].empty()) plugin.SetParam(instance, i, defaults[i]);
            }
            for (const auto& [index, value] : setting) plugin.SetParam(instance, index, value);
            const qzhost::ScopedHostTarget bound(target);
            for (int n = 0; n < kFramesPerSetting; ++n, ++frame) {
                const qzhost::HostTexture input = qzhost::HostTexture::FromImage(MovingBlock(frame));
                plugin.SetTime(instance, frame / 30.0);
                qzhost::FrameInput record(target, {input.Record()});
                plugin.ProcessFrame(instance, record);
            }
        };
        play({});
        for (const bool high : {false, true}) {
            std::vector<std::pair<uint32_t, float>> all;
            for (uint32_t i = 0; i < values.size(); ++i) {
                if (!values[i].empty()) all.emplace_back(i, high ? values[i].back() : values[i].front());
            }
            play(all);
        }
        for (uint32_t i = 0; i < values.size(); ++i) {
            for (const float value : values[i]) play({{i, value}});
        }
        plugin.Deinstantiate(instance);
    } else {
        std::fprintf(stderr, "qz-shader-texts: the plug-in failed to instantiate\n");
    }
    plugin.Deinitialise();

    int written = 0;
    for (const auto& [text, stage] : texts) {
        const char* suffix = stage == GL_VERTEX_SHADER ? "vert" : stage == GL_GEOMETRY_SHADER ? "geom" : "frag";
        char name[32];
        std::snprintf(name, sizeof name, "%03d.%s", written++, suffix);
        std::ofstream(std::string(argv[2]) + "/" + name, std::ios::binary) << text;
    }
    std::printf("qz-shader-texts: %d shader texts from %d frames\n", written, frame);
    if (written == 0) std::fprintf(stderr, "qz-shader-texts: the plug-in compiled no shader\n");
    return instance && written > 0 ? 0 : 1;
}

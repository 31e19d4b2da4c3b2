// qz-bench: what the plug-in costs on this machine, measured through plugMain as a host calls it.
//   - milliseconds per frame of the whole plug-in at 1280x720, 1920x1080 and a 64x1080 column, each frame finished
//     with glFinish, beside the effect's own main program drawn once as a bare single pass (the
//     variant the plug-in draws with at these values, every other pass skipped, drawn after each
//     plug-in frame so both see the same load), and their ratio; and the whole plug-in again with
//     Studio 3D and Volume 3D at 1, so the program with every feature compiled in is measured too;
//   - the debris stage's share: the whole plug-in with the body keyed by luma and Debris 1, once with
//     Material "Sparks" and once with "None", their ratio and the debris group's GPU time, pass by pass;
//   - the time of a first and of a second instantiation in one context (the program cache), and of
//     the first frame after Studio 3D and Volume 3D are turned up, and after they are turned down;
//   - with --against OTHER (a plug-in file, such as an earlier build): the whole plug-in and OTHER, one
//     instance each on the same input, their frames interleaved one by one, at the defaults, with Studio
//     3D and Volume 3D at 1 and with debris, and the ratio of their medians: a slow drift of a shared
//     machine falls on both alike, where separate runs of each can differ by more than a change saves;
//   - the plug-in's own CPU time per frame: CPU time of the calling thread inside plugMain, with
//     the GPU work waited for separately by glFinish;
//   - the GPU time per frame of each of the frame's eight groups of passes, from the plug-in's own
//     printout: the plug-in is loaded with "FX_PASS_TIMES" set, and its lines on standard error are
//     read back over exactly the measured frames.
// Measurements only: nothing here passes or fails.
//
// Usage: qz-bench [--frames N] [--warmup N] [--photo FILE] [--against OTHER] [plug-in file]
// The measured frames are rounded up to a whole number of pass-time lines (30 frames each).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/PassTimes.h"
#include "effects/RAZO_Zentrelle.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "ffgl/Shader.h"
#include "host/GlContext.h"
#include "host/HostGl.h"
#include "host/Image.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "pipeline/FrameSizes.h"

namespace {

struct Size {
    int width;
    int height;
};
// Two wide outputs and a tall LED column, whose field grid is bounded like a wide one's.
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}, {64, 1080}};

struct Settings {
    int frames = kFramesPerPassLine;
    int warmup = 3;
    std::string photo;
    std::string plugin;
    std::string against;
};

// Parameters by name, found and sent as a host does (codes 5 and 8).
using ParamValues = std::vector<std::pair<std::string, float>>;

// The body keyed by luma, so it has edges that can shed pieces, with every piece there is to have.
ParamValues DebrisSettings(float material) {
    return {{"Scope", 1.0f}, {"Mask_Source", 1.0f}, {"Debris", 1.0f}, {"Material", material}};
}
constexpr float kMaterialNone = 0.0f;
constexpr float kMaterialSparks = 9.0f;
constexpr int kMainGroup = 5;
constexpr int kDebrisGroup = 7;

struct FrameTimes {
    std::vector<double> wholeMs;  // plugMain through glFinish
    std::vector<double> bareMs;   // the bare main pass through glFinish
    std::vector<double> cpuMs;    // calling thread inside plugMain
    PassTimes passes;             // the plug-in's printout over the measured frames
};

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// The photograph stretched to the frame size (nearest texel), shifted right by shift pixels; a colour
// pattern when there is no photograph.
qzhost::Image InputPicture(const std::optional<qzhost::Image>& photo, Size size, int shift) {
    qzhost::Image picture = qzhost::Image::Filled(size.width, size.height, {0, 0, 0, 255});
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint8_t* p = picture.Pixel(x, y);
            const int sx = std::max(0, x - shift);
            if (photo) {
                const auto c = photo->At(sx * photo->width / size.width, y * photo->height / size.height);
                std::copy(c.begin(), c.begin() + 3, p);
            } else {
                p[0] = static_cast<uint8_t>(sx * 255 / size.width);
                p[1] = static_cast<uint8_t>(y * 255 / size.height);
                p[2] = static_cast<uint8_t>(((sx / 40 + y / 40) % 2) * 200);
            }
        }
    }
    return picture;
}

// The effect's main program alone: the variant the plug-in draws with at its defaults, drawn once into a target of the
// frame size with the input bound and every uniform set; the fields it reads are empty textures, the
// displacement's in its own two channels as the plug-in gives it.
class BareMainPass {
public:
    bool Initialise(std::string* error) {
        const std::string fragment = effect_.BuildFragmentSource(effect_.MainVariantText(effect_.MainVariant()));
        if (!program_.Compile(ffglqs::Plugin::VertexShaderText(), fragment)) {
            *error = "the main program does not compile here (its log is on standard output)";
            return false;
        }
        if (!quad_.Initialise()) {
            *error = "cannot make the screen quad";
            return false;
        }
        return true;
    }
    ~BareMainPass() {
        program_.FreeGLResources();
        quad_.Release();
    }

    void Draw(const qzhost::HostFramebuffer& target, GLuint input, GLuint field, GLuint displacement, qz::GridSize grid,
              int frame) {
        qzhost::ScopedHostTarget bound(target);
        ffglex::ScopedProgramThenZero use(program_.GetGLID());
        const float seconds = frame / 60.0f;
        program_.Set("time", seconds);
        program_.Set("deltaTime", 1.0f / 60.0f);
        program_.Set("frame", frame);
        program_.Set("resolution", static_cast<float>(target.Width()), static_cast<float>(target.Height()));
        program_.Set("bpm", 120.0f);
        program_.Set("phase", std::fmod(seconds / 2.0f, 1.0f));
        for (const auto& p : effect_.Params()) {
            if (p->GetType() == ffabi::kParamBoolean || p->GetType() == ffabi::kParamEvent) {
                program_.Set(p->GetName().c_str(), p->GetValue() > 0.5f ? 1 : 0);
            } else if (p->GetType() != ffabi::kParamBuffer) {
                program_.Set(p->GetName().c_str(), p->ActingValue());
            }
        }
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("fieldTexel", 1.0f / static_cast<float>(grid.width), 1.0f / static_cast<float>(grid.height));
        program_.Set("beatClock", seconds / 2.0f);
        program_.Set("inertiaField", 6);
        program_.Set("inputTexture", 0);
        program_.Set("maskField", 1);
        program_.Set("motionField", 3);
        program_.Set("physField", 5);
        ffglex::ScopedUnitTextureThenZero inputUnit(0, input);
        ffglex::ScopedUnitTextureThenZero maskUnit(1, field);
        ffglex::ScopedUnitTextureThenZero motionUnit(3, field);
        ffglex::ScopedUnitTextureThenZero physUnit(5, field);
        ffglex::ScopedUnitTextureThenZero inertiaUnit(6, displacement);
        quad_.Draw();
    }

private:
    RAZO_Zentrelle effect_;
    ffglex::FFGLShader program_;
    ffglex::ScreenQuad quad_;
};

// Frames of the whole plug-in (codes 20 and 38, then code 17, through glFinish), each followed by one
// draw of the bare main pass (through glFinish), so that both see the same load on a shared machine.
// The picture moves right by 6 pixels a frame, so the plug-in sees a body in steady motion; params are
// set on the instance first.
// reported counts the plug-in's frames in this process: its printout comes every 30 of them, so after
// the warm-up, frames of the plug-in alone fill up the current 30 and the measured frames start a new one.
FrameTimes TimeFrames(const qzhost::PluginClient& plugin, BareMainPass* bare, Size size,
                      const std::optional<qzhost::Image>& photo, const Settings& settings, const ParamValues& params,
                      int* reported, std::string* error) {
    FrameTimes times;
    std::vector<std::pair<uint32_t, float>> indexed;
    for (const auto& [name, value] : params) {
        const std::optional<uint32_t> index = plugin.ParamIndex(name);
        if (!index) {
            *error = "the plug-in has no parameter named " + name;
            return times;
        }
        indexed.emplace_back(*index, value);
    }
    qzhost::HostFramebuffer target(size.width, size.height);
    qzhost::HostFramebuffer bareTarget(size.width, size.height);
    void* instance = nullptr;
    {
        qzhost::ScopedHostTarget bound(target);
        instance = plugin.Instantiate(target.Viewport());
    }
    if (!instance) {
        *error = "the plug-in failed to instantiate at " + std::to_string(size.width) + "x" + std::to_string(size.height);
        return times;
    }
    for (const auto& [index, value] : indexed) plugin.SetParam(instance, index, value);
    const qz::GridSize grid = qz::FieldGridSize(size.width, size.height);
    // Empty fields in the fields' own format, so the bare pass reads them at the same cost as the plug-in's.
    const qzhost::HostTexture field = qzhost::HostTexture::FromFloats(
        qzhost::FloatImage::Filled(grid.width, grid.height, {0.0f, 0.0f, 0.0f, 0.0f}), GL_RGBA16F);
    const qzhost::HostTexture displacement = qzhost::HostTexture::FromFloats(
        qzhost::FloatImage::Filled(grid.width, grid.height, {0.0f, 0.0f, 0.0f, 0.0f}), GL_RG16F);
    const int measured = (settings.frames + kFramesPerPassLine - 1) / kFramesPerPassLine * kFramesPerPassLine;
    const int padding = (kFramesPerPassLine - (*reported + settings.warmup) % kFramesPerPassLine) % kFramesPerPassLine;
    std::optional<StderrCapture> capture;
    capture.emplace();
    for (int i = 0; i < settings.warmup + padding + measured; ++i) {
        const bool measuring = i >= settings.warmup + padding;
        if (i == settings.warmup + padding) {
            capture->Finish();
            capture.emplace();
        }
        const qzhost::HostTexture input = qzhost::HostTexture::FromImage(InputPicture(photo, size, 6 * i));
        plugin.SetTime(instance, i / 60.0);
        plugin.SetBeat(instance, 120.0f, static_cast<float>(std::fmod(i / 120.0, 1.0)));
        uint32_t answer;
        double wall0, wall1, cpu0, cpu1;
        {
            qzhost::ScopedHostTarget bound(target);
            qzhost::FrameInput frame(target, {input.Record()});
            wall0 = WallMs();
            cpu0 = ThreadCpuMs();
            answer = plugin.ProcessFrame(instance, frame);
            cpu1 = ThreadCpuMs();
            glFinish();
            wall1 = WallMs();
        }
        if (answer != ffabi::kSuccess) {
            *error = "the plug-in failed to render a frame";
            break;
        }
        ++*reported;
        const bool padded = i >= settings.warmup && !measuring;
        double bare0 = 0.0, bare1 = 0.0;
        if (bare && !padded) {
            bare0 = WallMs();
            bare->Draw(bareTarget, input.Name(), field.Name(), displacement.Name(), grid, i);
            glFinish();
            bare1 = WallMs();
        }
        if (!measuring) continue;
        times.wholeMs.push_back(wall1 - wall0);
        times.cpuMs.push_back(cpu1 - cpu0);
        if (bare) times.bareMs.push_back(bare1 - bare0);
    }
    times.passes = capture->Finish();
    if (times.wholeMs.size() != static_cast<size_t>(measured)) times.passes = PassTimes();
    plugin.Deinstantiate(instance);
    return times;
}

// Code 18 twice in one context at 1280x720, each finished with glFinish; both instances live until
// the second is made, as two clips of one effect in a host.
bool TimeInstantiation(const qzhost::PluginClient& plugin, double* firstMs, double* secondMs, std::string* error) {
    qzhost::HostFramebuffer target(kSizes[0].width, kSizes[0].height);
    qzhost::ScopedHostTarget bound(target);
    double start = WallMs();
    void* first = plugin.Instantiate(target.Viewport());
    glFinish();
    *firstMs = WallMs() - start;
    start = WallMs();
    void* second = plugin.Instantiate(target.Viewport());
    glFinish();
    *secondMs = WallMs() - start;
    if (first) plugin.Deinstantiate(first);
    if (second) plugin.Deinstantiate(second);
    if (!first || !second) *error = "the plug-in failed to instantiate";
    return first && second;
}

// One instance at 1280x720 on the photograph: warm-up frames at the defaults, then Studio 3D and Volume
// 3D to 1, and later back to 0; each frame through glFinish. Gives the first frame after each switch and
// the median of the frames that follow it.
struct SwitchTimes {
    double upFirst = 0.0, upSteady = 0.0, downFirst = 0.0, downSteady = 0.0;
};
bool TimeSwitch(const qzhost::PluginClient& plugin, const std::optional<qzhost::Image>& photo, const Settings& settings,
                SwitchTimes* result, std::string* error) {
    const std::optional<uint32_t> studio = plugin.ParamIndex("Studio_3D"), volume = plugin.ParamIndex("Volume_3D");
    if (!studio || !volume) {
        *error = "the plug-in has no Studio_3D or Volume_3D";
        return false;
    }
    qzhost::HostFramebuffer target(kSizes[0].width, kSizes[0].height);
    void* instance = nullptr;
    {
        qzhost::ScopedHostTarget bound(target);
        instance = plugin.Instantiate(target.Viewport());
    }
    if (!instance) {
        *error = "the plug-in failed to instantiate";
        return false;
    }
    constexpr int kSteady = 9;
    const int rest = std::max(settings.warmup, 1);
    std::vector<double> up, down;
    bool ok = true;
    for (int i = 0; ok && i < rest + 2 * (1 + kSteady); ++i) {
        if (i == rest || i == rest + 1 + kSteady) {
            const float value = i == rest ? 1.0f : 0.0f;
            plugin.SetParam(instance, *studio, value);
            plugin.SetParam(instance, *volume, value);
        }
        const qzhost::HostTexture input = qzhost::HostTexture::FromImage(InputPicture(photo, kSizes[0], 6 * i));
        plugin.SetTime(instance, i / 60.0);
        qzhost::ScopedHostTarget bound(target);
        qzhost::FrameInput frame(target, {input.Record()});
        const double start = WallMs();
        ok = plugin.ProcessFrame(instance, frame) == ffabi::kSuccess;
        glFinish();
        if (i >= rest) (i < rest + 1 + kSteady ? up : down).push_back(WallMs() - start);
    }
    plugin.Deinstantiate(instance);
    if (!ok) {
        *error = "the plug-in failed to render a frame";
        return false;
    }
    result->upFirst = up.front();
    result->upSteady = Median(std::vector<double>(up.begin() + 1, up.end()));
    result->downFirst = down.front();
    result->downSteady = Median(std::vector<double>(down.begin() + 1, down.end()));
    return true;
}

// Whole frames of two plug-ins, one instance each at size on the same moving input with the same
// params: frame i of one, then frame i of the other, which of them goes first alternating by frame.
// Their pass-time lines are dropped; any other line they print passes on.
struct PairTimes {
    std::vector<double> ms[2];
};
PairTimes TimeInterleaved(const qzhost::PluginClient* const (&plugins)[2], Size size,
                          const std::optional<qzhost::Image>& photo, const Settings& settings, const ParamValues& params,
                          std::string* error) {
    PairTimes times;
    StderrCapture capture;
    std::unique_ptr<qzhost::HostFramebuffer> targets[2];
    void* instances[2] = {};
    for (int k = 0; k < 2; ++k) {
        targets[k] = std::make_unique<qzhost::HostFramebuffer>(size.width, size.height);
        qzhost::ScopedHostTarget bound(*targets[k]);
        instances[k] = plugins[k]->Instantiate(targets[k]->Viewport());
        if (!instances[k]) *error = "a plug-in failed to instantiate at " + std::to_string(size.width) + "x" +
                                    std::to_string(size.height);
        for (const auto& [name, value] : params) {
            const std::optional<uint32_t> index = plugins[k]->ParamIndex(name);
            if (!index) *error = "a plug-in has no parameter named " + name;
            if (index && instances[k]) plugins[k]->SetParam(instances[k], *index, value);
        }
    }
    for (int i = 0; error->empty() && i < settings.warmup + settings.frames; ++i) {
        const qzhost::HostTexture input = qzhost::HostTexture::FromImage(InputPicture(photo, size, 6 * i));
        for (int turn = 0; turn < 2 && error->empty(); ++turn) {
            const int k = (i + turn) % 2;
            plugins[k]->SetTime(instances[k], i / 60.0);
            plugins[k]->SetBeat(instances[k], 120.0f, static_cast<float>(std::fmod(i / 120.0, 1.0)));
            qzhost::ScopedHostTarget bound(*targets[k]);
            qzhost::FrameInput frame(*targets[k], {input.Record()});
            const double start = WallMs();
            if (plugins[k]->ProcessFrame(instances[k], frame) != ffabi::kSuccess) *error = "a plug-in failed to render a frame";
            glFinish();
            if (i >= settings.warmup) times.ms[k].push_back(WallMs() - start);
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (instances[k]) plugins[k]->Deinstantiate(instances[k]);
    }
    capture.Finish();
    return times;
}

bool ParseSettings(int argc, char** argv, Settings* settings) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--frames" || arg == "--warmup" || arg == "--photo" || arg == "--against";
        if (valued && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--photo" || arg == "--against") {
                (arg == "--photo" ? settings->photo : settings->against) = value;
                continue;
            }
            const int n = std::atoi(value.c_str());
            if (n < (arg == "--frames" ? 1 : 0)) return false;
            (arg == "--frames" ? settings->frames : settings->warmup) = n;
        } else if (!valued && arg[0] != '-' && settings->plugin.empty()) {
            settings->plugin = arg;
        } else {
            return false;
        }
    }
    return true;
}

// A table's first line: its title, then the frame sizes over their columns.
std::string SizeHeader(const std::string& title) {
    std::string header = title + std::string(30 - title.size(), ' ');
    for (const Size size : kSizes) {
        char label[32];
        std::snprintf(label, sizeof label, "%9s   ", (std::to_string(size.width) + "x" + std::to_string(size.height)).c_str());
        header += label;
    }
    header.erase(header.find_last_not_of(' ') + 1);
    return header;
}

// A header line, then each row's cells side by side.
void PrintTable(const std::string& header, const std::vector<std::vector<std::string>>& rows) {
    std::printf("%s\n", header.c_str());
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& cell : row) line += cell + "   ";
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("%s\n", line.c_str());
    }
}

std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%9.2f", value);
    return text;
}

// The table of --against: this plug-in and the other, interleaved frame by frame, at the defaults, with
// Studio 3D and Volume 3D at 1 and with Sparks, and the ratios of their medians.
bool CompareAgainst(const qzhost::PluginClient& plugin, const Settings& settings,
                    const std::optional<qzhost::Image>& photo) {
    std::string error;
    std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(settings.against, &error);
    if (!library) {
        std::fprintf(stderr, "qz-bench: %s\n", error.c_str());
        return false;
    }
    const qzhost::PluginClient other([&library](uint32_t code, ffabi::FfMixed input, void* instance) {
        return library->Call(code, input, instance);
    });
    other.Initialise();
    struct Setting {
        const char* label;
        ParamValues params;
    };
    const Setting kSettings[] = {{"defaults", {}},
                                 {"3D at 1", {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}},
                                 {"Sparks", DebrisSettings(kMaterialSparks)}};
    std::vector<std::vector<std::string>> rows;
    for (const Setting& setting : kSettings) {
        for (const char* who : {"this", "other", "this / other"}) {
            std::string label = std::string("  ") + setting.label + ": " + who;
            label.resize(27, ' ');
            rows.push_back({label});
        }
    }
    const qzhost::PluginClient* const plugins[2] = {&plugin, &other};
    bool ok = true;
    for (const Size size : kSizes) {
        for (size_t k = 0; k < std::size(kSettings); ++k) {
            error.clear();
            const PairTimes times = TimeInterleaved(plugins, size, photo, settings, kSettings[k].params, &error);
            if (!error.empty()) {
                std::fprintf(stderr, "qz-bench: against: %s\n", error.c_str());
                ok = false;
            }
            const double mine = Median(times.ms[0]), theirs = Median(times.ms[1]);
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%8.2fx", theirs > 0.0 ? mine / theirs : 0.0);
            rows[3 * k].push_back(Ms(mine));
            rows[3 * k + 1].push_back(Ms(theirs));
            rows[3 * k + 2].push_back(std::string(" ") + ratio);
        }
    }
    std::printf("\n");
    PrintTable(SizeHeader("against the other plug-in"), rows);
    std::printf("  other: %s; whole plug-in, ms/frame, frames of the two interleaved\n", settings.against.c_str());
    other.Deinitialise();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseSettings(argc, argv, &settings)) {
        std::fprintf(stderr, "usage: qz-bench [--frames N] [--warmup N] [--photo FILE] [--against OTHER] [plug-in file]\n");
        return 2;
    }
    const std::filesystem::path folder = qzhost::ProgramFolder();
    if (settings.plugin.empty()) settings.plugin = qzhost::PluginBesideProgram();
    if (settings.photo.empty()) settings.photo = (folder / "photos" / "astronaut.png").string();

    std::string error;
    std::unique_ptr<qzhost::GlContext> context = qzhost::GlContext::Create(&error);
    if (!context) {
        std::fprintf(stderr, "qz-bench: no OpenGL context: %s\n", error.c_str());
        return 1;
    }
    // Read by the plug-in once, when it is loaded.
    setenv("FX_PASS_TIMES", "1", 1);
    std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(settings.plugin, &error);
    if (!library) {
        std::fprintf(stderr, "qz-bench: %s\n", error.c_str());
        return 1;
    }
    const qzhost::PluginClient plugin([&library](uint32_t code, ffabi::FfMixed input, void* instance) {
        return library->Call(code, input, instance);
    });
    plugin.Initialise();
    std::string photoError;
    const std::optional<qzhost::Image> photo = qzhost::ReadImage(settings.photo, &photoError);

    std::printf("qz-bench: %s on %s\n", settings.plugin.c_str(), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const int measured = (settings.frames + kFramesPerPassLine - 1) / kFramesPerPassLine * kFramesPerPassLine;
    std::printf("input: %s; median of %d frames after %d warm-up frames, each finished with glFinish;\n"
                "the bare pass is drawn after each frame of the plug-in, so both see the same load\n\n",
                photo ? settings.photo.c_str() : "a generated pattern (no photograph found)", measured,
                settings.warmup);

    int status = 0;
    double firstMs = 0.0, secondMs = 0.0;
    if (TimeInstantiation(plugin, &firstMs, &secondMs, &error)) {
        std::printf("instantiation at 1280x720, one context (code 18 + glFinish)\n");
        std::printf("  first              %s ms   compiles every program\n", Ms(firstMs).c_str());
        std::printf("  second             %s ms   programs from the cache\n\n", Ms(secondMs).c_str());
    } else {
        std::fprintf(stderr, "qz-bench: %s\n", error.c_str());
        status = 1;
    }

    SwitchTimes switchTimes;
    if (TimeSwitch(plugin, photo, settings, &switchTimes, &error)) {
        std::printf("Studio 3D and Volume 3D switched on one instance at 1280x720 (code 17 + glFinish)\n");
        std::printf("  first frame at 1   %s ms   following frames %s ms\n", Ms(switchTimes.upFirst).c_str(),
                    Ms(switchTimes.upSteady).c_str());
        std::printf("  first frame at 0   %s ms   following frames %s ms\n\n", Ms(switchTimes.downFirst).c_str(),
                    Ms(switchTimes.downSteady).c_str());
    } else {
        std::fprintf(stderr, "qz-bench: %s\n", error.c_str());
        status = 1;
    }

    BareMainPass bare;
    const bool bareReady = bare.Initialise(&error);
    if (!bareReady) {
        std::fprintf(stderr, "qz-bench: bare main pass: %s\n", error.c_str());
        status = 1;
    }
    std::vector<std::vector<std::string>> rows = {{"  whole plug-in, ms/frame  "},
                                                  {"  bare main pass, ms/frame "},
                                                  {"  ratio whole / bare       "},
                                                  {"  plug-in CPU, ms/frame    "},
                                                  {"  whole, 3D at 1, ms/frame "},
                                                  {"  main group, 3D at 1      "},
                                                  {""},
                                                  {"GPU time by group, ms/frame"}};
    const size_t firstGroupRow = rows.size();
    for (const char* name : kGroupNames) {
        std::string label = std::string("  ") + name;
        label.resize(27, ' ');
        rows.push_back({label});
    }
    rows.push_back({"  sum of the groups        "});
    int reported = 0;
    for (const Size size : kSizes) {
        std::string frameError;
        const FrameTimes times =
            TimeFrames(plugin, bareReady ? &bare : nullptr, size, photo, settings, {}, &reported, &frameError);
        if (!frameError.empty()) {
            std::fprintf(stderr, "qz-bench: %s\n", frameError.c_str());
            status = 1;
        }
        const double wholeMs = Median(times.wholeMs);
        const double bareMs = Median(times.bareMs);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%8.2fx", bareMs > 0.0 ? wholeMs / bareMs : 0.0);
        rows[0].push_back(Ms(wholeMs));
        rows[1].push_back(Ms(bareMs));
        rows[2].push_back(std::string(" ") + ratio);
        rows[3].push_back(Ms(Median(times.cpuMs)));
        std::string featuresError;
        const FrameTimes features = TimeFrames(plugin, nullptr, size, photo, settings,
                                               {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}, &reported, &featuresError);
        if (!featuresError.empty()) {
            std::fprintf(stderr, "qz-bench: %s\n", featuresError.c_str());
            status = 1;
        }
        rows[4].push_back(Ms(Median(features.wholeMs)));
        rows[5].push_back(features.passes.lines > 0 ? Ms(features.passes.ms[kMainGroup]) : "        -");
        double sum = 0.0;
        for (int k = 0; k < kGroupCount; ++k) {
            rows[firstGroupRow + k].push_back(times.passes.lines > 0 ? Ms(times.passes.ms[k]) : "        -");
            sum += times.passes.ms[k];
        }
        rows.back().push_back(times.passes.lines > 0 ? Ms(sum) : "        -");
    }
    PrintTable(SizeHeader("per frame"), rows);

    std::vector<std::vector<std::string>> debrisRows = {{"  Material None, ms/frame  "},
                                                        {"  Material Sparks, ms/frame"},
                                                        {"  ratio Sparks / None      "},
                                                        {"  debris group GPU, Sparks "}};
    for (int k = 0; k < kDebrisPassCount; ++k) {
        std::string label = std::string("    ") + kDebrisPassNames[k];
        label.resize(27, ' ');
        debrisRows.push_back({label});
    }
    for (const Size size : kSizes) {
        FrameTimes times[2];
        for (int k = 0; k < 2; ++k) {
            std::string frameError;
            times[k] = TimeFrames(plugin, nullptr, size, photo, settings,
                                  DebrisSettings(k == 0 ? kMaterialNone : kMaterialSparks), &reported, &frameError);
            if (!frameError.empty()) {
                std::fprintf(stderr, "qz-bench: %s\n", frameError.c_str());
                status = 1;
            }
        }
        const double none = Median(times[0].wholeMs), sparks = Median(times[1].wholeMs);
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%8.2fx", none > 0.0 ? sparks / none : 0.0);
        debrisRows[0].push_back(Ms(none));
        debrisRows[1].push_back(Ms(sparks));
        debrisRows[2].push_back(std::string(" ") + ratio);
        debrisRows[3].push_back(times[1].passes.lines > 0 ? Ms(times[1].passes.ms[kDebrisGroup]) : "        -");
        for (int k = 0; k < kDebrisPassCount; ++k) {
            debrisRows[4 + k].push_back(times[1].passes.debrisLines > 0 ? Ms(times[1].passes.debrisMs[k]) : "        -");
        }
    }
    std::printf("\n");
    PrintTable(SizeHeader("with debris"), debrisRows);
    if (!settings.against.empty() && !CompareAgainst(plugin, settings, photo)) status = 1;
    std::printf("\nplug-in CPU: CPU time of the calling thread inside plugMain (code 17); the GPU work, which\n"
                "llvmpipe runs on its own threads, is waited for afterwards by glFinish and not counted.\n"
                "GPU time by group: the plug-in's FX_PASS_TIMES printout, mean over the measured frames: GPU\n"
                "timestamps where each group opens; stab, hist, pre, state, blit and debris stay near zero in\n"
                "frames where their passes do not run. 3D at 1: Studio 3D and Volume 3D at 1.\n"
                "with debris: the whole plug-in with Scope \"Person\", Mask Source \"Luma Key\" and Debris 1;\n"
                "under the debris group, its passes from the printout's debris line (\"-\": a plug-in without it).\n");
    plugin.Deinitialise();
    library.reset();
    return status;
}

// qz-render: runs pictures, picture sequences and videos through the plug-in file exactly as a host
// does (plugMain in a headless GL context) and writes PNG frames or a video. See UsageText().
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/GlContext.h"
#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "tools/common/Beat.h"
#include "tools/common/LoadedPlugin.h"
#include "tools/common/Process.h"
#include "tools/common/Media.h"
#include "tools/common/Parameters.h"
#include "tools/render/Options.h"
#include "tools/render/Progress.h"
#include "tools/render/Sinks.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
// Shells report 130 for a program ended by Ctrl-C: 128 plus signal number 2.
constexpr int kInterrupted = 130;

// Hands the status back so a caller can report and leave in one statement.
int Fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "qz-render: %s\n", message.c_str());
    return status;
}

// The plug-in, its context and its instance, released in the order a host releases them: the instance
// and the host's GL objects, then code 2 and the file, and last the context.
struct Session {
    std::unique_ptr<qzhost::GlContext> context;
    std::unique_ptr<qztools::LoadedPlugin> plugin;
    std::unique_ptr<qzhost::HostFramebuffer> target;
    void* instance = nullptr;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Early returns from Render come through here too, so members may still be null. The instance
    // is set only after the plug-in has loaded, which makes the call through plugin valid whenever
    // instance is not null.
    ~Session() {
        if (instance) plugin->Client().Deinstantiate(instance);
        target.reset();
        plugin.reset();
        context.reset();
    }
};

int Render(const qzrender::RenderOptions& options) {
    // The effect's clock follows the host time of each frame, not the wall clock, so a render does not
    // depend on how fast this machine is. Read by the plug-in at its first frame.
    setenv("FX_DEMO_CLOCK", "1", 1);
    // Interrupts are polled in the frame loop instead of ending the process, so the function
    // returns normally and the sink's destructor can remove its files.
    qztools::CatchInterrupts();

    Session session;
    std::string error;
    const std::string pluginPath = options.plugin.empty() ? qzhost::PluginBesideProgram() : options.plugin;
    session.plugin = qztools::LoadedPlugin::Open(pluginPath, &error);
    if (!session.plugin) return Fail(error);
    const qzhost::PluginClient& plugin = session.plugin->Client();
    // The instance comes first because display names are its answer; it is resized to the output below.
    session.context = qzhost::GlContext::Create(&error);
    if (!session.context) return Fail("no OpenGL context: " + error);
    session.target = std::make_unique<qzhost::HostFramebuffer>(16, 16);
    {
        qzhost::ScopedHostTarget bound(*session.target);
        session.instance = plugin.Instantiate(session.target->Viewport());
    }
    if (!session.instance) return Fail("the plug-in " + pluginPath + " failed to instantiate (code 18 answered failure)");
    const std::vector<qztools::ParamInfo> table = qztools::DescribeParameters(plugin, session.instance);
    // Listing ends here, before the input is opened or any output is created.
    if (options.list) {
        std::fputs(qztools::ParameterListText(table).c_str(), stdout);
        return 0;
    }
    std::vector<qztools::ResolvedSetting> settings;
    // Names and values are resolved before the input is opened, so a mistyped one fails early with
    // the bad-arguments status. The results keep the order of options.settings, which the sending
    // loop below relies on to name a refused setting.
    for (const qztools::ParamSetting& setting : options.settings) {
        qztools::ResolvedSetting resolved;
        if (!qztools::ResolveSetting(setting, table, &resolved, &error)) return Fail(error, kBadArguments);
        settings.push_back(resolved);
    }

    std::unique_ptr<qztools::FrameSource> source = qztools::OpenSource(options.input, options.ffmpeg, &error);
    if (!source) return Fail(error);
    qzhost::Image picture;
    // The first picture is read ahead because its size may decide the output size. The loop below
    // then renders this same picture as frame 0.
    switch (source->Next(&picture, &error)) {
        case qztools::FrameSource::Result::Frame: break;
        case qztools::FrameSource::Result::End: return Fail(options.input + " holds no frames");
        case qztools::FrameSource::Result::Failed: return Fail(error);
    }
    const int width = options.width > 0 ? options.width : picture.width;
    const int height = options.height > 0 ? options.height : picture.height;
    const double fps = options.fps > 0.0 ? options.fps : source->FrameRate() > 0.0 ? source->FrameRate() : 30.0;
    int total = source->FrameCount();
    if (options.frames > 0 || options.duration > 0.0) {
        // A frame count wins over a duration. 2.5 seconds at 30 fps asks for 75 frames; 0.01
        // seconds rounds to 0 but still gives 1. When 100 are asked of a 48-frame video, total
        // becomes 48.
        const int asked = options.frames > 0 ? options.frames
                                             : std::max(1, static_cast<int>(std::lround(options.duration * fps)));
        // A still picture repeats; a sequence or a video ends where it ends.
        total = source->IsStill() || total < 0 ? asked : std::min(asked, total);
    }

    // The instance was made for the 16 by 16 target, so it must be told the new viewport before it
    // renders a frame.
    session.target = std::make_unique<qzhost::HostFramebuffer>(width, height);
    if (plugin.Resize(session.instance, session.target->Viewport()) != ffabi::kSuccess) {
        return Fail("the plug-in refused a " + std::to_string(width) + "x" + std::to_string(height) +
                    " output (code 23 answered failure)");
    }
    plugin.SetHostInfo(session.instance, "qz-render", "1.0");
    for (size_t i = 0; i < settings.size(); ++i) {
        if (qztools::SendSetting(plugin, session.instance, settings[i]) != ffabi::kSuccess) {
            return Fail("the plug-in refused " + options.settings[i].name + "=" + options.settings[i].value +
                        " (code 8 answered failure)");
        }
    }

    // Opened only after the plug-in has accepted the size and the settings, so a refusal creates
    // no folder and starts no encoder.
    std::unique_ptr<qzrender::FrameSink> sink =
        qzrender::OpenSink(options.output, {width, height, fps, total, options.ffmpeg}, &error);
    if (!sink) return Fail(error);

    qzrender::Progress progress(options.progress, total);
    // Once an interrupt has been seen it replaces the given message, since the failure at hand may
    // only be a result of it.
    const auto stop = [&](const std::string& message) {
        progress.Interrupt();
        return qztools::Interrupted() ? Fail("interrupted; nothing was written", kInterrupted) : Fail(message);
    };
    // Declared after session, so the texture is destroyed while the GL context still exists,
    // whichever return is taken.
    std::optional<qzhost::HostTexture> input;
    int done = 0;
    while (total < 0 || done < total) {
        if (qztools::Interrupted()) return stop("");
        // A still picture is premultiplied and uploaded once; a second pass would multiply its
        // colour by alpha again. Other sources refill picture on each round and need both steps.
        if (!input || !source->IsStill()) {
            qztools::Premultiply(&picture);
            input.emplace(qzhost::HostTexture::FromImage(picture));
        }
        // Worked out from the frame number rather than summed, so rounding errors do not build up:
        // start 2, frame 50 at 25 fps gives 4 seconds.
        const double seconds = options.start + done / fps;
        plugin.SetTime(session.instance, seconds);
        plugin.SetBeat(session.instance, static_cast<float>(options.bpm),
                       qztools::BarPhase(seconds, options.bpm, options.beatsPerBar));
        uint32_t answer;
        {
            // The block ends this binding before the target is read back below.
            qzhost::ScopedHostTarget bound(*session.target);
            qzhost::FrameInput frame(*session.target, {input->Record()});
            answer = plugin.ProcessFrame(session.instance, frame);
        }
        if (answer != ffabi::kSuccess)
            return stop("the plug-in failed to render frame " + std::to_string(done) + " (code 17 answered failure)");
        if (!sink->Write(session.target->Read(), &error)) return stop(error);
        ++done;
        progress.Update(done);
        // Leaving before the next read avoids decoding a surplus frame, whose failure would spoil
        // a complete render.
        if (total >= 0 && done >= total) break;
        if (source->IsStill()) continue;
        const qztools::FrameSource::Result next = source->Next(&picture, &error);
        // A source that ends before its announced count is no error; done holds the number really
        // written.
        if (next == qztools::FrameSource::Result::End) break;
        if (next == qztools::FrameSource::Result::Failed) return stop(error);
    }
    // Last check before the output gets its final name. It catches an interrupt that came during
    // the last frame, after the check at the top of the loop.
    if (qztools::Interrupted()) return stop("");
    if (!sink->Finish(&error)) return stop(error);
    progress.Finish(done);
    // The summary goes to standard output, apart from progress and errors on standard error.
    std::printf("qz-render: %d frame%s of %dx%d at %g fps written to %s\n", done, done == 1 ? "" : "s", width, height,
                fps, options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    qzrender::RenderOptions options;
    std::string error;
    if (!qzrender::ParseArguments(args, &options, &error))
        return Fail(error + " (qz-render --help shows the usage)", kBadArguments);
    if (options.help) {
        std::fputs(qzrender::UsageText().c_str(), stdout);
        return 0;
    }
    // Catching here makes sure the stack unwinds, so the sink and session destructors run when an
    // exception ends the render.
    try {
        return Render(options);
    } catch (const std::exception& e) {
        return Fail(std::string("stopped: ") + e.what());
    }
}

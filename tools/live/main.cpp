// qz-live: plays a picture, a video, a camera or a test pattern through the plug-in file in a window,
// as a host does (plugMain, the window's GL context), with the plug-in's parameters in a panel beside
// the picture. See LiveUsageText().
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "tools/common/Beat.h"
#include "tools/common/LoadedPlugin.h"
#include "tools/common/Media.h"
#include "tools/common/Parameters.h"
#include "tools/live/ContractWatch.h"
#include "tools/live/Controls.h"
#include "tools/live/LiveInput.h"
#include "tools/live/LiveOptions.h"
#include "tools/live/LiveWindow.h"
#include "tools/live/Panel.h"
#include "tools/live/PluginOutput.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
constexpr int kBeatsPerBar = 4;
constexpr int kDefaultHeight = 540;

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t gInterrupted = 0;

void OnInterrupt(int) { gInterrupted = 1; }

// Ctrl+C and a polite kill close the window as its close button does, so the plug-in still gets its
// codes 19 and 2.
void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A helper that dies shows up as a failed read with its own message.
    signal(SIGPIPE, SIG_IGN);
}

int Fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "qz-live: %s\n", message.c_str());
    return status;
}

// Everything that lives in the window's context or talks to the plug-in, declared so that it ends as a
// host ends it: the input texture and the instance (code 19) first, then code 2 and the plug-in file,
// and last ImGui and the window with its context.
struct Session {
    std::unique_ptr<qzlive::LiveWindow> window;
    std::unique_ptr<qztools::LoadedPlugin> plugin;
    qzlive::ContractWatch watch;
    std::optional<qzhost::PluginClient> client;
    std::unique_ptr<qzlive::PluginOutput> output;
    std::optional<qzhost::HostTexture> texture;
};

// Plug-in frames per second and their mean time, over the last second.
class FrameStats {
public:
    void Add(double milliseconds) { samples_.push_back({Clock::now(), milliseconds}); }
    double Fps() {
        Prune();
        return static_cast<double>(samples_.size());
    }
    double Milliseconds() {
        Prune();
        double sum = 0.0;
        for (const Sample& s : samples_) sum += s.milliseconds;
        return samples_.empty() ? last_ : sum / static_cast<double>(samples_.size());
    }

private:
    struct Sample {
        Clock::time_point at;
        double milliseconds;
    };
    void Prune() {
        const Clock::time_point since = Clock::now() - std::chrono::seconds(1);
        while (!samples_.empty() && samples_.front().at < since) {
            last_ = samples_.front().milliseconds;
            samples_.pop_front();
        }
    }
    std::deque<Sample> samples_;
    double last_ = 0.0;
};

std::string PluginName(const qzhost::PluginClient& plugin) {
    const ffabi::InfoRecord* info = plugin.Info();
    return info ? std::string(info->name, strnlen(info->name, sizeof info->name)) : "plug-in";
}

void Upload(const qzhost::Image& straight, std::optional<qzhost::HostTexture>* texture) {
    qzhost::Image premultiplied = straight;
    qztools::Premultiply(&premultiplied);
    texture->emplace(qzhost::HostTexture::FromImage(premultiplied));
}

int Run(const qzlive::LiveOptions& options) {
    // The effect's clock follows the host time, so pausing stops it and an automated run comes out
    // the same every time. Read by the plug-in at its first frame.
    setenv("FX_DEMO_CLOCK", "1", 1);
    CatchInterrupts();
    std::string error;
    std::unique_ptr<qzlive::LiveInput> input = qzlive::LiveInput::Open(options.input, options.ffmpeg, &error);
    if (!input) return Fail(error);
    qzhost::Image picture;
    if (input->Advance(0.0, &picture, &error) == qzlive::LiveInput::Update::Failed) return Fail(error);

    Session session;
    const std::string pluginPath = options.plugin.empty() ? qzhost::PluginBesideProgram() : options.plugin;
    session.plugin = qztools::LoadedPlugin::Open(pluginPath, &error);
    if (!session.plugin) return Fail(error);
    session.client.emplace([&session](uint32_t code, ffabi::FfMixed value, void* instance) {
        return session.watch.Call(session.plugin->Library(), code, value, instance);
    });
    const qzhost::PluginClient& plugin = *session.client;
    const std::vector<qztools::ParamInfo> table = qztools::DescribeParameters(plugin);
    std::vector<qztools::ResolvedSetting> settings;
    for (const qztools::ParamSetting& setting : options.settings) {
        qztools::ResolvedSetting resolved;
        if (!qztools::ResolveSetting(setting, table, &resolved, &error)) return Fail(error, kBadArguments);
        settings.push_back(resolved);
    }

    int width = options.width, height = options.height;
    if (width == 0) {
        height = kDefaultHeight;
        width = std::clamp(static_cast<int>(std::lround(static_cast<double>(height) * picture.width / picture.height)),
                           320, 1280);
    }
    const std::string name = PluginName(plugin);
    session.window = qzlive::LiveWindow::Open(width, height, "qz-live: " + name, &error);
    if (!session.window) return Fail(error);
    qzlive::LiveWindow& window = *session.window;
    session.watch.Start();
    session.output = qzlive::PluginOutput::Create(plugin, window.PictureWidth(), window.Height(), &error);
    if (!session.output) return Fail("the plug-in " + pluginPath + " " + error);
    qzlive::PluginOutput& output = *session.output;
    for (size_t i = 0; i < settings.size(); ++i) {
        if (qztools::SendSetting(plugin, output.Instance(), settings[i]) != ffabi::kSuccess) {
            return Fail("the plug-in refused " + options.settings[i].name + "=" + options.settings[i].value +
                        " (code 8 answered failure)");
        }
    }
    qzlive::Controls controls(plugin, output.Instance(), table);
    Upload(picture, &session.texture);

    const bool automation = options.frames > 0;
    qzlive::PanelStatus status;
    status.pluginName = name;
    status.inputName = input->Name();
    FrameStats stats;
    double seconds = 0.0;
    int rendered = 0, failedFrames = 0;
    bool refusedSize = false;
    bool paused = false, step = false, redraw = true;
    int askedWidth = output.Target().Width(), askedHeight = output.Target().Height();
    std::string frameMessage, inputMessage, lastFailure;
    Clock::time_point lastTick = Clock::now();
    while (!window.ShouldClose()) {
        window.PollEvents(paused && !step && !redraw && !automation ? 0.1 : 0.0);
        if (gInterrupted) break;
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - lastTick).count();
        lastTick = now;

        const std::vector<std::string> dropped = window.TakeDroppedPaths();
        if (!dropped.empty()) {
            std::string reason;
            if (std::unique_ptr<qzlive::LiveInput> next = qzlive::LiveInput::Open(dropped.front(), options.ffmpeg, &reason)) {
                input = std::move(next);
                status.inputName = input->Name();
                status.note.clear();
                inputMessage.clear();
            } else {
                status.note = reason;
                status.noteIsError = true;
            }
            redraw = true;
        }
        const int pictureWidth = window.PictureWidth(), pictureHeight = window.Height();
        const bool visible = pictureWidth > 0 && pictureHeight > 0;
        if (visible && (pictureWidth != askedWidth || pictureHeight != askedHeight)) {
            // Asked once per size, so a size the plug-in refuses is not asked for again and again.
            askedWidth = pictureWidth;
            askedHeight = pictureHeight;
            frameMessage.clear();
            if (!output.Resize(pictureWidth, pictureHeight, &frameMessage)) {
                lastFailure = frameMessage;
                refusedSize = true;
            }
            redraw = true;
        }

        if (visible && (automation || !paused || step || redraw)) {
            if (automation) {
                if (rendered > 0) seconds += input->FrameStep();
            } else if (!paused) {
                seconds += elapsed;
            } else if (step) {
                seconds += input->FrameStep();
            }
            step = redraw = false;
            std::string reason;
            switch (input->Advance(seconds, &picture, &reason)) {
                case qzlive::LiveInput::Update::New: Upload(picture, &session.texture); break;
                case qzlive::LiveInput::Update::Same: break;
                case qzlive::LiveInput::Update::Failed:
                    if (automation) return Fail(reason);
                    inputMessage = reason;
                    break;
            }
            const float bpm = static_cast<float>(options.bpm);
            if (output.Render(*session.texture, seconds, bpm, qztools::BarPhase(seconds, options.bpm, kBeatsPerBar),
                              &reason)) {
                if (output.Target().Width() == askedWidth && output.Target().Height() == askedHeight) frameMessage.clear();
            } else {
                frameMessage = lastFailure = reason;
                ++failedFrames;
            }
            stats.Add(output.LastMilliseconds());
            ++rendered;
            controls.Refresh();
        }

        window.BeginFrame();
        const qzhost::HostFramebuffer& shown = output.Target();
        // The picture's top-left corner at the window's, should the two sizes ever differ.
        shown.BlitTo(0, 0, window.Height() - shown.Height());
        status.outputWidth = shown.Width();
        status.outputHeight = shown.Height();
        status.fps = stats.Fps();
        status.pluginMilliseconds = stats.Milliseconds();
        status.paused = paused;
        for (const std::string& line : session.watch.TakeNew()) std::fprintf(stderr, "qz-live: %s\n", line.c_str());
        status.glFaults = session.watch.All();
        const qzlive::PanelRequests requests =
            qzlive::DrawPanel(window.PanelX(), window.PanelWidth(), window.PanelHeight(), window.TakeInput(),
                              status, controls);
        if (!frameMessage.empty() || !inputMessage.empty())
            qzlive::DrawFrameMessage(frameMessage.empty() ? inputMessage : frameMessage, window.PanelX());
        window.EndFrame();

        if (requests.togglePause) paused = !paused;
        if (requests.step) paused = step = true;
        if (requests.changed) redraw = true;
        if (!requests.refusal.empty()) {
            status.note = requests.refusal;
            status.noteIsError = true;
        }
        if (requests.close) window.Close();
        if (requests.screenshot) {
            const std::string path = input->ScreenshotPath();
            status.noteIsError = !qzhost::WritePng(path, window.ReadPixels(), &error);
            status.note = status.noteIsError ? error : "wrote " + path;
        }
        if (automation && rendered >= options.frames) {
            if (!options.screenshot.empty() && !qzhost::WritePng(options.screenshot, window.ReadPixels(), &error))
                return Fail(error);
            break;
        }
        window.Swap();
        if (automation && rendered == options.resizeAfter &&
            !window.ResizePicture(options.resizeWidth, options.resizeHeight, &error))
            return Fail(error);
    }
    // Closing the window ends a session that showed its troubles as it went; a run by automation
    // answers for them in its exit status.
    if (automation && (failedFrames > 0 || refusedSize)) {
        return Fail(lastFailure + (failedFrames > 0 ? " (" + std::to_string(failedFrames) + " of " +
                                                          std::to_string(rendered) + " frames failed)"
                                                    : ""));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    qzlive::LiveOptions options;
    std::string error;
    if (!qzlive::ParseLiveArguments(args, &options, &error))
        return Fail(error + " (qz-live --help shows the usage)", kBadArguments);
    if (options.help) {
        std::fputs(qzlive::LiveUsageText().c_str(), stdout);
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        return Fail(std::string("stopped: ") + e.what());
    }
}

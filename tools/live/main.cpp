// qz-live: plays a picture, a video, a camera or a test pattern through the plug-in file in a window,
// as a host does (plugMain, the window's GL context), with the plug-in's parameters in a panel beside
// the picture. See LiveUsageText().
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "tools/common/LoadedPlugin.h"
#include "tools/common/Process.h"
#include "tools/common/Parameters.h"
#include "tools/live/ContractWatch.h"
#include "tools/live/Controls.h"
#include "tools/live/LiveInput.h"
#include "tools/live/LiveOptions.h"
#include "tools/live/LiveWindow.h"
#include "tools/live/Player.h"
#include "tools/live/PluginOutput.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadArguments = 2;
constexpr int kDefaultHeight = 540;

int Fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "qz-live: %s\n", message.c_str());
    return status;
}

// Everything that lives in the window's context or talks to the plug-in, declared so that it ends as a
// host ends it: the instance (code 19) first, then code 2 and the plug-in file, and last ImGui and the
// window with its context.
struct Session {
    std::unique_ptr<qzlive::LiveWindow> window;
    std::unique_ptr<qztools::LoadedPlugin> plugin;
    qzlive::ContractWatch watch;
    std::optional<qzhost::PluginClient> client;
    std::unique_ptr<qzlive::PluginOutput> output;
};

std::string PluginName(const qzhost::PluginClient& plugin) {
    const ffabi::InfoRecord* info = plugin.Info();
    return info ? std::string(info->name, strnlen(info->name, sizeof info->name)) : "plug-in";
}

int Run(const qzlive::LiveOptions& options) {
    // The effect's clock follows the host time, so pausing stops it and an automated run comes out
    // the same every time. Read by the plug-in at its first frame.
    setenv("FX_DEMO_CLOCK", "1", 1);
    qztools::CatchInterrupts();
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

    int width = options.width, height = options.height;
    if (width == 0) {
        height = kDefaultHeight;
        width = std::clamp(static_cast<int>(std::lround(static_cast<double>(height) * picture.width / picture.height)),
                           320, 1280);
    }
    const std::string name = PluginName(plugin);
    session.window = qzlive::LiveWindow::Open(width, height, "qz-live: " + name, &error);
    if (!session.window) return Fail(error);
    session.watch.Start();
    session.output =
        qzlive::PluginOutput::Create(plugin, session.window->PictureWidth(), session.window->Height(), &error);
    if (!session.output) return Fail("the plug-in " + pluginPath + " " + error);
    void* instance = session.output->Instance();
    // Display names are an instance's answer, so the settings are matched once there is one.
    const std::vector<qztools::ParamInfo> table = qztools::DescribeParameters(plugin, instance);
    for (const qztools::ParamSetting& setting : options.settings) {
        qztools::ResolvedSetting resolved;
        if (!qztools::ResolveSetting(setting, table, &resolved, &error)) return Fail(error, kBadArguments);
        if (qztools::SendSetting(plugin, instance, resolved) != ffabi::kSuccess)
            return Fail("the plug-in refused " + setting.name + "=" + setting.value + " (code 8 answered failure)");
    }
    qzlive::Controls controls(plugin, instance, table);
    session.window->Show();
    qzlive::Player player(options, *session.window, *session.output, controls, session.watch, std::move(input),
                          picture, name);
    return player.Run(qztools::Interrupted(), &error) ? 0 : Fail(error);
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

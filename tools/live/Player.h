// The window's loop: follows the window's size, plays the input through the plug-in while the clock
// runs, draws the picture and the panel, and answers what the person at the window asks for. In an
// automated run (--frames) the clock steps one input frame at a time and the run ends on its own.
#pragma once
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/HostGl.h"
#include "tools/live/ContractWatch.h"
#include "tools/live/Controls.h"
#include "tools/live/FrameStats.h"
#include "tools/live/LiveInput.h"
#include "tools/live/LiveOptions.h"
#include "tools/live/LiveWindow.h"
#include "tools/live/Panel.h"
#include "tools/live/PluginOutput.h"

namespace qzlive {

class Player {
public:
    // picture: the input's first picture, already taken from it.
    Player(const LiveOptions& options, LiveWindow& window, PluginOutput& output, Controls& controls,
           ContractWatch& watch, std::unique_ptr<LiveInput> input, const qzhost::Image& picture,
           const std::string& pluginName);

    // Until the window closes, interrupted is set, or an automated run has made its frames. False
    // with a one-line reason when an automated run met a failure; a person sees failures as they come.
    bool Run(const volatile sig_atomic_t& interrupted, std::string* error);

private:
    using Clock = std::chrono::steady_clock;

    void TakeDroppedFile();
    void FollowWindowSize();
    bool RenderFrame(double elapsed, std::string* error);
    PanelRequests Draw();
    void Answer(const PanelRequests& requests);
    bool Finish(std::string* error);
    void Upload(const qzhost::Image& straight);

    const LiveOptions& options_;
    LiveWindow& window_;
    PluginOutput& output_;
    Controls& controls_;
    ContractWatch& watch_;
    std::unique_ptr<LiveInput> input_;
    std::optional<qzhost::HostTexture> texture_;
    const bool automated_;

    PanelStatus status_;
    FrameStats stats_;
    double seconds_ = 0.0;
    int rendered_ = 0;
    int failedFrames_ = 0;
    bool refusedSize_ = false;
    bool paused_ = false;
    bool step_ = false;
    bool redraw_ = true;
    int askedWidth_;
    int askedHeight_;
    std::string frameMessage_;
    std::string inputMessage_;
    std::string lastFailure_;
};

}  // namespace qzlive

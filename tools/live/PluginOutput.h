// One instance of the plug-in and the host framebuffer it draws into, sized as the window's picture
// area. The window shows the framebuffer's picture, so it stays on screen while playback is paused.
// Needs the window's GL context current for its whole life.
#pragma once
#include <memory>
#include <string>

#include "host/HostGl.h"
#include "host/PluginClient.h"

namespace qzlive {

class PluginOutput {
public:
    // Code 18 for a width x height output, with a host framebuffer of that size bound, then code 39.
    // Null with a reason that follows the plug-in's name ("failed to instantiate ...").
    static std::unique_ptr<PluginOutput> Create(const qzhost::PluginClient& plugin, int width, int height,
                                                std::string* error);
    // Code 19, then the host framebuffer goes.
    ~PluginOutput();
    PluginOutput(const PluginOutput&) = delete;
    PluginOutput& operator=(const PluginOutput&) = delete;

    void* Instance() const { return instance_; }
    const qzhost::HostFramebuffer& Target() const { return *target_; }

    // Code 23 and a host framebuffer of the new size; false with a reason.
    bool Resize(int width, int height, std::string* error);
    // Codes 20, 38 and 17 into the host framebuffer, timed from the call to the end of its GPU work.
    // False with a reason; the framebuffer is then cleared, so no stale picture passes for this frame.
    bool Render(const qzhost::HostTexture& input, double seconds, float bpm, float barPhase, std::string* error);
    double LastMilliseconds() const { return milliseconds_; }

private:
    PluginOutput(const qzhost::PluginClient& plugin, std::unique_ptr<qzhost::HostFramebuffer> target, void* instance);

    const qzhost::PluginClient& plugin_;
    std::unique_ptr<qzhost::HostFramebuffer> target_;
    void* instance_;
    double milliseconds_ = 0.0;
};

}  // namespace qzlive

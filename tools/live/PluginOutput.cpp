/*
 * Keeps a plug-in instance paired with the framebuffer it draws into, and times its frames.
 * Create, Resize and Render bind the framebuffer just for the plug-in's call, and the inner braces
 * end that binding before the answer is looked at. Create is the way in, so an object always holds
 * an instance that was successfully made.
 */
#include "tools/live/PluginOutput.h"

#include <chrono>

namespace qzlive {
namespace {

std::string SizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

std::unique_ptr<PluginOutput> PluginOutput::Create(const qzhost::PluginClient& plugin, int width, int height,
                                                   std::string* error) {
    auto target = std::make_unique<qzhost::HostFramebuffer>(width, height);
    void* instance = nullptr;
    {
        qzhost::ScopedHostTarget bound(*target);
        instance = plugin.Instantiate(target->Viewport());
    }
    if (!instance) {
        *error = "failed to instantiate for a " + SizeText(width, height) + " output (code 18 answered failure)";
        return nullptr;
    }
    plugin.SetHostInfo(instance, "qz-live", "1.0");
    // The constructor is private, out of reach of make_unique, hence the plain new.
    return std::unique_ptr<PluginOutput>(new PluginOutput(plugin, std::move(target), instance));
}

PluginOutput::PluginOutput(const qzhost::PluginClient& plugin, std::unique_ptr<qzhost::HostFramebuffer> target,
                           void* instance)
    : plugin_(plugin), target_(std::move(target)), instance_(instance) {}

PluginOutput::~PluginOutput() {
    // The instance ends while its framebuffer still exists.
    plugin_.Deinstantiate(instance_);
    target_.reset();
}

bool PluginOutput::Resize(int width, int height, std::string* error) {
    // Built beside the old one, which is replaced only once the plug-in accepts; after a refusal
    // the output can still render at its old size.
    auto target = std::make_unique<qzhost::HostFramebuffer>(width, height);
    uint32_t answer;
    {
        qzhost::ScopedHostTarget bound(*target);
        answer = plugin_.Resize(instance_, target->Viewport());
    }
    if (answer != ffabi::kSuccess) {
        *error = "the plug-in refused the output size " + SizeText(width, height) + " (code 23 answered failure)";
        return false;
    }
    target_ = std::move(target);
    return true;
}

bool PluginOutput::Render(const qzhost::HostTexture& input, double seconds, float bpm, float barPhase,
                          std::string* error) {
    using Clock = std::chrono::steady_clock;
    // Work queued before (the window's last picture) is not the plug-in's to pay for.
    glFinish();
    const Clock::time_point start = Clock::now();
    // Time and beat go in ahead of the frame that is to use them.
    plugin_.SetTime(instance_, seconds);
    plugin_.SetBeat(instance_, bpm, barPhase);
    uint32_t answer;
    {
        qzhost::ScopedHostTarget bound(*target_);
        qzhost::FrameInput frame(*target_, {input.Record()});
        answer = plugin_.ProcessFrame(instance_, frame);
    }
    glFinish();
    // Stored before the answer is checked, so a failed frame has a time as well.
    milliseconds_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (answer != ffabi::kSuccess) {
        target_->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        *error = "the plug-in failed this frame (code 17 answered failure)";
        return false;
    }
    return true;
}

}  // namespace qzlive

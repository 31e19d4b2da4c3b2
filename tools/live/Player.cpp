/*
 * Runs the window's loop, carrying a picture from the input through the plug-in to the screen.
 * Each pass polls events, takes a dropped file and a new window size, renders if there is a reason
 * to, then draws and answers the panel. Answers come after drawing, so a pause, step or changed
 * parameter takes effect in the next pass. The flags step_ and redraw_ carry such a reason across
 * passes until RenderFrame uses it up. Failures become messages on screen, while an automated run
 * also counts them for Finish.
 */
#include "tools/live/Player.h"

#include <cstdio>
#include <vector>

#include "tools/common/Beat.h"
#include "tools/common/Media.h"

namespace qzlive {
namespace {

constexpr int kBeatsPerBar = 4;
// While paused and idle, how long the loop sleeps waiting for the window system.
constexpr double kIdleWait = 0.1;

}  // namespace

// The asked size starts as the framebuffer's own, so no resize is sent until the window differs
// from it.
Player::Player(const LiveOptions& options, LiveWindow& window, PluginOutput& output, Controls& controls,
               ContractWatch& watch, std::unique_ptr<LiveInput> input, const qzhost::Image& picture,
               const std::string& pluginName)
    : options_(options),
      window_(window),
      output_(output),
      controls_(controls),
      watch_(watch),
      input_(std::move(input)),
      automated_(options.frames > 0),
      askedWidth_(output.Target().Width()),
      askedHeight_(output.Target().Height()) {
    status_.pluginName = pluginName;
    status_.inputName = input_->Name();
    // RenderFrame dereferences texture_ even when the input reports no new picture, so one has to
    // be there before the first frame.
    Upload(picture);
}

bool Player::Run(const volatile sig_atomic_t& interrupted, std::string* error) {
    Clock::time_point lastTick = Clock::now();
    while (!window_.ShouldClose()) {
        // Sleeps only when paused with nothing pending; otherwise it polls and goes straight on.
        window_.PollEvents(paused_ && !step_ && !redraw_ && !automated_ ? kIdleWait : 0.0);
        if (interrupted) {
            if (!automated_) break;
            *error = "interrupted after " + std::to_string(rendered_) + " of " + std::to_string(options_.frames) +
                     " frames";
            return false;
        }
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - lastTick).count();
        // Moved on while paused too, so the length of a pause is not added to the playing time on
        // resuming.
        lastTick = now;
        TakeDroppedFile();
        FollowWindowSize();
        // With no picture area nothing is rendered, and a pending step or redraw waits until there
        // is one.
        if (window_.PictureWidth() > 0 && window_.Height() > 0 && (automated_ || !paused_ || step_ || redraw_) &&
            !RenderFrame(elapsed, error))
            return false;
        Answer(Draw());
        // Tested before Swap, so Finish reads the window's pixels while the last frame is freshly
        // drawn; after a swap OpenGL leaves the back buffer's contents undefined.
        if (automated_ && rendered_ >= options_.frames) return Finish(error);
        window_.Swap();
        // With resizeAfter at 5, the new size is asked for once the fifth frame has been swapped.
        if (automated_ && rendered_ == options_.resizeAfter &&
            !window_.ResizePicture(options_.resizeWidth, options_.resizeHeight, error))
            return false;
    }
    return true;
}

void Player::TakeDroppedFile() {
    const std::vector<std::string> dropped = window_.TakeDroppedPaths();
    if (dropped.empty()) return;
    std::string reason;
    // The first of several dropped files is tried, and the old input plays on if it does not open.
    // The clock is not set back, so the new input is asked for the current time.
    if (std::unique_ptr<LiveInput> next = LiveInput::Open(dropped.front(), options_.ffmpeg, &reason)) {
        input_ = std::move(next);
        status_.inputName = input_->Name();
        status_.note.clear();
        inputMessage_.clear();
    } else {
        status_.note = reason;
        status_.noteIsError = true;
    }
    redraw_ = true;
}

void Player::FollowWindowSize() {
    const int width = window_.PictureWidth(), height = window_.Height();
    if (width <= 0 || height <= 0 || (width == askedWidth_ && height == askedHeight_)) return;
    // Asked once per size, so a size the plug-in refuses is not asked for again and again.
    askedWidth_ = width;
    askedHeight_ = height;
    frameMessage_.clear();
    // On refusal the output keeps its old framebuffer and playback goes on at that size.
    if (!output_.Resize(width, height, &frameMessage_)) {
        lastFailure_ = frameMessage_;
        // Stays set even if a later size is accepted, so that Finish still reports the refusal.
        refusedSize_ = true;
    }
    redraw_ = true;
}

bool Player::RenderFrame(double elapsed, std::string* error) {
    if (automated_) {
        // The first frame is at time 0: with a step of 0.04, the third is at 0.08 however long
        // rendering took.
        if (rendered_ > 0) seconds_ += input_->FrameStep();
    } else if (!paused_) {
        seconds_ += elapsed;
    } else if (step_) {
        seconds_ += input_->FrameStep();
    }
    // Cleared before anything can fail, so a failing frame is not tried again without end while
    // paused.
    step_ = redraw_ = false;
    qzhost::Image picture;
    std::string reason;
    switch (input_->Advance(seconds_, &picture, &reason)) {
        case LiveInput::Update::New: Upload(picture); break;
        case LiveInput::Update::Same: break;
        case LiveInput::Update::Failed:
            if (automated_) {
                *error = reason;
                return false;
            }
            // Stays up until another file opens; meanwhile the last good picture goes on through
            // the plug-in.
            inputMessage_ = reason;
            break;
    }
    if (output_.Render(*texture_, seconds_, static_cast<float>(options_.bpm),
                       qztools::BarPhase(seconds_, options_.bpm, kBeatsPerBar), &reason)) {
        // A refused size keeps its message up.
        if (output_.Target().Width() == askedWidth_ && output_.Target().Height() == askedHeight_) frameMessage_.clear();
    } else {
        // A failed frame does not stop the run, not even an automated one; the count turns into
        // its result in Finish.
        frameMessage_ = lastFailure_ = reason;
        ++failedFrames_;
    }
    stats_.Add(output_.LastMilliseconds());
    ++rendered_;
    controls_.Refresh();
    return true;
}

PanelRequests Player::Draw() {
    window_.BeginFrame();
    // OpenGL counts rows from the bottom, hence the offset given to BlitTo: a 360-high picture in
    // a 540-high window gets 180.
    const qzhost::HostFramebuffer& shown = output_.Target();
    // The picture's top-left corner at the window's, should the two sizes ever differ.
    shown.BlitTo(0, 0, window_.Height() - shown.Height());
    status_.outputWidth = shown.Width();
    status_.outputHeight = shown.Height();
    status_.fps = stats_.Fps();
    status_.pluginMilliseconds = stats_.Milliseconds();
    status_.paused = paused_;
    for (const std::string& line : watch_.TakeNew()) std::fprintf(stderr, "qz-live: %s\n", line.c_str());
    status_.glFaults = watch_.All();
    const PanelRequests requests =
        DrawPanel(window_.PanelX(), window_.PanelWidth(), window_.PanelHeight(), window_.TakeInput(), status_, controls_);
    // The plug-in's message wins over the input's when both are set.
    if (!frameMessage_.empty() || !inputMessage_.empty())
        DrawFrameMessage(frameMessage_.empty() ? inputMessage_ : frameMessage_, window_.PanelX());
    window_.EndFrame();
    return requests;
}

void Player::Answer(const PanelRequests& requests) {
    if (requests.togglePause) paused_ = !paused_;
    // A step also pauses, so pressing Right while playing stops after one more frame.
    if (requests.step) paused_ = step_ = true;
    // While paused, the plug-in draws the same moment again with what changed.
    if (requests.changed) redraw_ = true;
    if (!requests.refusal.empty()) {
        status_.note = requests.refusal;
        status_.noteIsError = true;
    }
    if (requests.close) window_.Close();
    // Handled last, so its result replaces a refusal noted in the same pass.
    if (requests.screenshot) {
        const std::string path = input_->ScreenshotPath();
        std::string error;
        status_.noteIsError = !qzhost::WritePng(path, window_.ReadPixels(), &error);
        status_.note = status_.noteIsError ? error : "wrote " + path;
    }
}

// The end of an automated run, which answers for every failure in its status.
bool Player::Finish(std::string* error) {
    if (!options_.screenshot.empty() && !qzhost::WritePng(options_.screenshot, window_.ReadPixels(), error))
        return false;
    if (failedFrames_ == 0 && !refusedSize_) return true;
    *error = lastFailure_;
    // Gives, for example, "(2 of 50 frames failed)" after the latest reason. A refused size on its
    // own adds no count.
    if (failedFrames_ > 0)
        *error += " (" + std::to_string(failedFrames_) + " of " + std::to_string(rendered_) + " frames failed)";
    return false;
}

// Works on a copy, since premultiplying happens in place and the caller's picture is const.
// Replacing texture_ destroys the previous texture.
void Player::Upload(const qzhost::Image& straight) {
    qzhost::Image premultiplied = straight;
    qztools::Premultiply(&premultiplied);
    texture_.emplace(qzhost::HostTexture::FromImage(premultiplied));
}

}  // namespace qzlive

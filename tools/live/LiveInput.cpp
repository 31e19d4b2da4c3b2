/*
 * Turns host time into pictures. Open picks a source, or none for the test pattern, and Advance
 * then decides from the time and the count of frames read whether to draw, decode or report that
 * nothing changed. A failure is stored and returned again by each later call.
 */
#include "tools/live/LiveInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/live/TestPattern.h"

namespace fs = std::filesystem;

namespace qzlive {
namespace {

// A video that falls behind the clock catches up by this many frames at most per picture shown, so a
// slow machine plays it slower instead of stalling on decoding.
constexpr int kMostFramesPerStep = 8;

}  // namespace

std::unique_ptr<LiveInput> LiveInput::Open(const std::string& path, const std::string& ffmpeg, std::string* error) {
    std::unique_ptr<qztools::FrameSource> source;
    if (!path.empty()) {
        source = qztools::OpenLiveSource(path, ffmpeg, error);
        if (!source) return nullptr;
    }
    return std::unique_ptr<LiveInput>(new LiveInput(path, std::move(source)));
}

LiveInput::LiveInput(std::string path, std::unique_ptr<qztools::FrameSource> source)
    : path_(std::move(path)), source_(std::move(source)) {}

LiveInput::Update LiveInput::Advance(double seconds, qzhost::Image* picture, std::string* error) {
    if (!failure_.empty()) {
        *error = failure_;
        return Update::Failed;
    }
    const bool first = !started_;
    // The same time twice means the clock stands still, so a paused input is neither decoded nor
    // redrawn.
    const bool moved = first || seconds != lastSeconds_;
    if (first) origin_ = seconds;
    started_ = true;
    lastSeconds_ = seconds;
    if (!source_) {
        if (!moved) return Update::Same;
        *picture = DrawTestPattern(seconds - origin_);
        return Update::New;
    }
    if (!moved || (source_->IsStill() && !first)) return Update::Same;
    long long wanted = framesRead_ + 1;
    if (!source_->IsStill() && !source_->IsCamera()) {
        const double rate = source_->FrameRate() > 0.0 ? source_->FrameRate() : 30.0;
        // The count due by now, with the first frame due at once: 0.1 s in at 30 fps gives
        // floor(3.000001) + 1 = 4. The small addend keeps a product that rounds to just under 3
        // from losing a frame.
        wanted = static_cast<long long>(std::floor((seconds - origin_) * rate + 1e-6)) + 1;
        if (wanted <= framesRead_) return Update::Same;
    }
    const long long last = std::min(wanted, framesRead_ + kMostFramesPerStep);
    while (framesRead_ < last) {
        const qztools::FrameSource::Result result = source_->Next(picture, error);
        if (result == qztools::FrameSource::Result::End) *error = path_ + " holds no frames";
        if (result != qztools::FrameSource::Result::Frame) {
            failure_ = *error;
            return Update::Failed;
        }
        ++framesRead_;
    }
    // Frames beyond the cap count as read. With 10 read and 30 wanted, the loop stops at 18 and
    // the count jumps to 30, so the video goes on from where it stands and does not chase the
    // backlog.
    framesRead_ = std::max(framesRead_, wanted);
    return Update::New;
}

std::string LiveInput::Name() const {
    if (!source_) return "test pattern";
    if (source_->IsCamera()) return "camera " + path_;
    return fs::path(path_).filename().string();
}

double LiveInput::FrameStep() const {
    return source_ && source_->FrameRate() > 0.0 && !source_->IsStill() ? 1.0 / source_->FrameRate() : 1.0 / 30.0;
}

std::string LiveInput::ScreenshotPath() const {
    const bool beside = source_ && !source_->IsCamera();
    const fs::path folder = beside ? fs::path(path_).parent_path() : fs::path();
    const std::string stem = beside ? fs::path(path_).stem().string() + "-qz-live-" : "qz-live-";
    // Tries 001, 002 and so on until a name is free; past 999 the number just grows wider. An
    // error while looking counts as a free name, so the loop cannot spin on an unreadable folder.
    for (int n = 1;; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", n);
        const fs::path candidate = folder / (stem + number + ".png");
        std::error_code ignored;
        if (!fs::exists(candidate, ignored)) return candidate.string();
    }
}

}  // namespace qzlive

// What qz-live plays: a still picture, a looping video, a camera, or the test pattern, each giving the
// picture for a moment of host time. Pictures are straight RGBA, rows bottom-up. No GL here.
#pragma once
#include <memory>
#include <string>

#include "host/Image.h"
#include "tools/common/Media.h"

namespace qzlive {

class LiveInput {
public:
    // An empty path plays the test pattern. Null with a one-line reason.
    static std::unique_ptr<LiveInput> Open(const std::string& path, const std::string& ffmpeg, std::string* error);

    enum class Update { Same, New, Failed };
    // The picture for this host time: New with it in *picture when it differs from the last one given,
    // Failed with a one-line reason, for good. A video starts at the first time asked for and follows
    // the time at its own rate, a camera gives its newest picture, a still picture is given once.
    Update Advance(double seconds, qzhost::Image* picture, std::string* error);

    // "astronaut.png", "camera /dev/video0", "test pattern".
    std::string Name() const;
    // One frame on: a frame of a video's own rate, else 1/30 s.
    double FrameStep() const;
    // A PNG name not yet taken for a screenshot: NAME-qz-live-001.png beside a file, qz-live-001.png in
    // the working folder for the test pattern and cameras.
    std::string ScreenshotPath() const;

private:
    LiveInput(std::string path, std::unique_ptr<qztools::FrameSource> source);

    std::string path_;
    std::unique_ptr<qztools::FrameSource> source_;  // null for the test pattern
    long long framesRead_ = 0;
    bool started_ = false;
    double origin_ = 0.0;
    double lastSeconds_ = 0.0;
    std::string failure_;
};

}  // namespace qzlive

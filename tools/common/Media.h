// Where frames come from: pictures through stb, video and cameras through ffmpeg with a raw RGBA pipe.
// Rows run bottom-up, as qzhost::Image keeps them. Sources give straight RGBA, as files hold it.
#pragma once
#include <memory>
#include <string>

#include "host/Image.h"

namespace qztools {

class FrameSource {
public:
    enum class Result { Frame, End, Failed };

    virtual ~FrameSource() = default;
    // The next picture; Failed with a one-line reason. A camera answers with the newest picture it has
    // delivered, skipping any that waited.
    virtual Result Next(qzhost::Image* picture, std::string* error) = 0;
    // Frames the input holds: 1 for a still picture (which repeats for ever), -1 when unknown.
    virtual int FrameCount() const = 0;
    // The input's own frame rate, 0 when it has none.
    virtual double FrameRate() const { return 0.0; }
    virtual bool IsStill() const { return false; }
    virtual bool IsCamera() const { return false; }
};

// A still picture, a printf-style numbered sequence ("%04d"), a folder of pictures, or a video file.
// Null with a one-line reason when nothing readable is there.
std::unique_ptr<FrameSource> OpenSource(const std::string& path, const std::string& ffmpeg, std::string* error);

// What a live preview plays: a still picture, a video file that starts again at its end, or a
// video4linux camera device such as /dev/video0. Null with a one-line reason.
std::unique_ptr<FrameSource> OpenLiveSource(const std::string& path, const std::string& ffmpeg, std::string* error);

// Straight to premultiplied colour and back, rounding to the nearest 8-bit step.
void Premultiply(qzhost::Image* picture);
void Unpremultiply(qzhost::Image* picture);

// Numbered names: a pattern holds exactly one %d conversion, optionally with a zero flag and a
// width (%d, %4d, %04d); "%%" stands for a percent sign.
bool IsFramePattern(const std::string& path);
bool FormatFrameName(const std::string& pattern, int number, std::string* name, std::string* error);

// ".png" for "Shot.PNG"; empty when the name has none.
std::string LowerExtension(const std::string& path);
// A reason for a failed start of ffmpeg, with a hint on what to install when the program is missing.
std::string MissingFfmpegHint(const std::string& reason);

}  // namespace qztools

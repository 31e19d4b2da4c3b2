// Where frames come from and where they go: pictures through stb, video through ffmpeg with raw RGBA
// pipes. Rows run bottom-up, as qzhost::Image keeps them. Sources give straight RGBA, as files hold
// it; sinks take premultiplied RGBA, as a host framebuffer holds it.
#pragma once
#include <memory>
#include <string>

#include "host/Image.h"

namespace qzrender {

class FrameSource {
public:
    enum class Result { Frame, End, Failed };

    virtual ~FrameSource() = default;
    // The next picture; Failed with a one-line reason.
    virtual Result Next(qzhost::Image* picture, std::string* error) = 0;
    // Frames the input holds: 1 for a still picture (which repeats for ever), -1 when unknown.
    virtual int FrameCount() const = 0;
    // The input's own frame rate, 0 when it has none.
    virtual double FrameRate() const { return 0.0; }
    virtual bool IsStill() const { return false; }
};

// A still picture, a printf-style numbered sequence ("%04d"), a folder of pictures, or a video file.
// Null with a one-line reason when nothing readable is there.
std::unique_ptr<FrameSource> OpenSource(const std::string& path, const std::string& ffmpeg, std::string* error);

class FrameSink {
public:
    // A sink not finished removes everything it wrote.
    virtual ~FrameSink() = default;
    virtual bool Write(const qzhost::Image& picture, std::string* error) = 0;
    // Puts the output under its final name.
    virtual bool Finish(std::string* error) = 0;
};

struct SinkSettings {
    int width = 0;
    int height = 0;
    double fps = 30.0;
    int frames = -1;  // how many will be written, -1 when unknown
    std::string ffmpeg = "ffmpeg";
};

// A .png file for one frame, a "%04d" pattern or a folder for PNG frames, any other name a video file
// written by ffmpeg. Null with a one-line reason when the output cannot be made.
std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkSettings& settings, std::string* error);

// Straight to premultiplied colour and back, rounding to the nearest 8-bit step.
void Premultiply(qzhost::Image* picture);
void Unpremultiply(qzhost::Image* picture);

// Numbered names: a pattern holds exactly one %d conversion, optionally with a zero flag and a
// width (%d, %4d, %04d); "%%" stands for a percent sign.
bool IsFramePattern(const std::string& path);
bool FormatFrameName(const std::string& pattern, int number, std::string* name, std::string* error);

}  // namespace qzrender

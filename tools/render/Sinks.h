// Where rendered frames go: PNG files through stb, video through ffmpeg with a raw RGBA pipe. Sinks take
// premultiplied RGBA with rows bottom-up, as a host framebuffer holds it.
#pragma once
#include <memory>
#include <string>

#include "host/Image.h"

namespace qzrender {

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

}  // namespace qzrender

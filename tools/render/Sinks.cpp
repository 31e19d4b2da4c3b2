/*
 * Picks an output kind from the path and returns a sink that takes frames in order. Both kinds
 * write under hidden temporary names beside the final ones; Finish renames them, and a sink
 * destroyed before that deletes its leftovers. PNG frames get straight alpha back and are encoded
 * one by one, while video frames are flipped and piped raw to an ffmpeg child process. Callers
 * write all their frames, then call Finish once.
 */
#include "tools/render/Sinks.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/common/Media.h"
#include "tools/common/Process.h"

namespace fs = std::filesystem;

namespace qzrender {
namespace {

using qztools::ChildProcess;
using qztools::FormatFrameName;
using qztools::IsFramePattern;
using qztools::LowerExtension;
using qztools::MissingFfmpegHint;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// A temporary name beside the final one, hidden and marked with this process, keeping the extension
// so ffmpeg picks the right container.
std::string PartialName(const fs::path& final) {
    // In process 4321, out/clip.mp4 becomes out/.clip.partial-4321.mp4. Staying in the same folder
    // lets the later rename swap the name without copying data.
    const std::string hidden = "." + final.stem().string() + ".partial-" + std::to_string(getpid()) +
                               final.extension().string();
    return (final.parent_path() / hidden).string();
}

bool MakeParentFolder(const fs::path& path, std::string* error) {
    const fs::path parent = path.parent_path();
    // A bare file name has no parent; it goes in the current folder, which needs no making.
    if (parent.empty()) return true;
    std::error_code failure;
    fs::create_directories(parent, failure);
    if (failure) {
        *error = "cannot make the folder " + parent.string() + ": " + failure.message();
        return false;
    }
    return true;
}

// Used in destructors and on error paths, so a failed removal is ignored rather than thrown or
// reported over the first error.
void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Keeps a list of frames that are encoded but not yet renamed. The same list drives the cleanup,
// so a frame joins it only once its temporary file is complete.
class PngSink final : public FrameSink {
public:
    // pattern: a frame pattern, or one file name when single is set.
    PngSink(std::string pattern, bool single) : pattern_(std::move(pattern)), single_(single) {}
    ~PngSink() override {
        for (const auto& frame : written_) RemoveQuietly(frame.partial);
    }

    bool Write(const qzhost::Image& picture, std::string* error) override {
        Frame frame;
        // The list size serves as the next frame number: the first frame is 0, and a failed write
        // uses up no number.
        if (single_) {
            if (!written_.empty()) {
                *error = "the output " + pattern_ + " holds one frame only";
                return false;
            }
            frame.final = pattern_;
        } else if (!FormatFrameName(pattern_, static_cast<int>(written_.size()), &frame.final, error)) {
            return false;
        }
        frame.partial = PartialName(frame.final);
        // PNG stores straight alpha while the picture is premultiplied, so a copy is converted and
        // the caller's picture stays as it was.
        qzhost::Image straight = picture;
        qztools::Unpremultiply(&straight);
        if (!qzhost::WritePng(frame.partial, straight, error)) {
            // This frame is not in the list yet, so the destructor would miss its file.
            RemoveQuietly(frame.partial);
            return false;
        }
        written_.push_back(std::move(frame));
        return true;
    }

    bool Finish(std::string* error) override {
        for (size_t i = 0; i < written_.size(); ++i) {
            std::error_code failure;
            fs::rename(written_[i].partial, written_[i].final, failure);
            if (failure) {
                *error = "cannot name the output " + written_[i].final + ": " + failure.message();
                // A sequence with a gap is no result either.
                for (size_t done = 0; done < i; ++done) RemoveQuietly(written_[done].final);
                // Frames before i have no temporary file any more; the rest stay listed for the
                // destructor. If i is 2 of 5 frames, 0 and 1 were deleted above and 2 to 4 are
                // removed later.
                written_.erase(written_.begin(), written_.begin() + static_cast<long>(i));
                return false;
            }
        }
        // Emptied so that the destructor finds nothing to remove.
        written_.clear();
        return true;
    }

private:
    struct Frame {
        std::string final;
        std::string partial;
    };
    std::string pattern_;
    bool single_;
    std::vector<Frame> written_;
};

class VideoSink final : public FrameSink {
public:
    VideoSink(std::string final, std::string partial, std::unique_ptr<ChildProcess> encoder, int width, int height)
        : final_(std::move(final)), partial_(std::move(partial)), encoder_(std::move(encoder)), width_(width),
          height_(height) {}
    ~VideoSink() override {
        // The encoder is let go before its output file is removed, since it is the one writing to
        // that file.
        encoder_.reset();
        if (!finished_) RemoveQuietly(partial_);
    }

    bool Write(const qzhost::Image& picture, std::string* error) override {
        // The raw stream carries no frame borders: ffmpeg cuts it by byte count, so one frame of
        // another size would shift all that follow.
        if (picture.width != width_ || picture.height != height_) {
            *error = "a frame of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     " does not fit the video's " + std::to_string(width_) + "x" + std::to_string(height_);
            return false;
        }
        // ffmpeg wants the top row first. Premultiplied colour over black is what a player shows once
        // the alpha is dropped.
        const size_t stride = static_cast<size_t>(width_) * 4;
        // The buffer is a member so its memory is reused from frame to frame. With a height of 3,
        // row 0 is copied to row 2 and row 1 stays in place.
        rows_.resize(stride * height_);
        for (int y = 0; y < height_; ++y)
            std::memcpy(&rows_[stride * (height_ - 1 - y)], &picture.rgba[stride * y], stride);
        if (encoder_->Write(rows_.data(), rows_.size())) return true;
        // When the pipe fails, the child's own reason says more than the failed write, so it is
        // collected before reporting.
        std::string reason;
        encoder_->Finish(&reason);
        *error = "cannot write " + final_ + ": " + (reason.empty() ? "ffmpeg stopped reading" : reason);
        return false;
    }

    bool Finish(std::string* error) override {
        std::string reason;
        // This must come before the rename: ffmpeg completes the container only after its input
        // has ended.
        if (!encoder_->Finish(&reason)) {
            *error = "cannot write " + final_ + ": " + reason;
            return false;
        }
        std::error_code failure;
        fs::rename(partial_, final_, failure);
        if (failure) {
            *error = "cannot name the output " + final_ + ": " + failure.message();
            return false;
        }
        // Set only after the rename; until then the destructor deletes the temporary file.
        finished_ = true;
        return true;
    }

private:
    std::string final_;
    std::string partial_;
    std::unique_ptr<ChildProcess> encoder_;
    int width_, height_;
    std::vector<uint8_t> rows_;
    bool finished_ = false;
};

std::unique_ptr<FrameSink> OpenVideoSink(const std::string& path, const SinkSettings& settings,
                                         std::string* error) {
    const std::string ext = LowerExtension(path);
    // Stays empty for an extension not listed below, which leaves the codec to ffmpeg's default
    // for that container.
    std::vector<std::string> codec;
    if (ext == ".mp4" || ext == ".mov" || ext == ".mkv" || ext == ".m4v") {
        // H.264 in 4:2:0, which every player reads; it needs an even size.
        if (settings.width % 2 != 0 || settings.height % 2 != 0) {
            *error = "an " + ext.substr(1) + " video needs an even width and height, not " +
                     std::to_string(settings.width) + "x" + std::to_string(settings.height) + "; choose one with --size";
            return nullptr;
        }
        codec = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-preset", "fast"};
        // Moves the index to the front of the file, so playback can start before all of it has
        // loaded. The option belongs to the MP4 family, hence not .mkv.
        if (ext != ".mkv") codec.insert(codec.end(), {"-movflags", "+faststart"});
    } else if (ext == ".webm") {
        codec = {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "0", "-crf", "30"};
    } else if (ext.empty()) {
        *error = "cannot tell what to write to " + path + ": name a .png file, a pattern such as frame-%04d.png, "
                 "a folder ending in /, or a video file such as .mp4";
        return nullptr;
    }
    if (!MakeParentFolder(path, error)) return nullptr;
    const std::string partial = PartialName(path);
    char rate[32];
    // Ten significant digits keep fractional rates close: 30000/1001 becomes 29.97002997.
    std::snprintf(rate, sizeof rate, "%.10g", settings.fps);
    // The order matters: ffmpeg applies options to the next file named, so the raw format, size
    // and rate must stand before -i. -nostdin keeps ffmpeg from taking key commands from the pipe
    // that carries the frames.
    std::vector<std::string> argv = {settings.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", std::to_string(settings.width) + "x" + std::to_string(settings.height),
                                     "-framerate", rate, "-i", "pipe:0", "-an"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    // The file: prefix keeps a colon in the name from being read as a protocol.
    argv.push_back("file:" + partial);
    std::string reason;
    std::unique_ptr<ChildProcess> encoder = ChildProcess::Start(argv, ChildProcess::Pipe::ToChild, &reason);
    if (!encoder) {
        *error = "cannot write " + path + ": " + MissingFfmpegHint(reason);
        return nullptr;
    }
    return std::make_unique<VideoSink>(path, partial, std::move(encoder), settings.width, settings.height);
}

}  // namespace

std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkSettings& settings, std::string* error) {
    // An existing folder counts even without the slash at its end.
    const bool folder = !path.empty() && (path.back() == '/' || fs::is_directory(fs::path(path)));
    if (folder || IsFramePattern(path)) {
        const std::string pattern = folder ? (fs::path(path) / "frame-%05d.png").string() : path;
        // Formatting frame 0 now tests the pattern and its extension before any rendering, and
        // yields the folder to create.
        std::string first;
        if (!FormatFrameName(pattern, 0, &first, error)) return nullptr;
        if (LowerExtension(first) != ".png") {
            *error = "frames are written as PNG: end the pattern " + Quote(path) + " with .png";
            return nullptr;
        }
        if (!MakeParentFolder(first, error)) return nullptr;
        return std::make_unique<PngSink>(pattern, false);
    }
    if (LowerExtension(path) == ".png") {
        // An unknown count is -1, so it is refused here too.
        if (settings.frames != 1) {
            *error = path + " holds one picture, but " +
                     (settings.frames < 0 ? std::string("every frame of the input")
                                          : std::to_string(settings.frames) + " frames") +
                     " will be rendered: name a pattern such as frame-%04d.png, a folder, or a video file";
            return nullptr;
        }
        if (!MakeParentFolder(path, error)) return nullptr;
        return std::make_unique<PngSink>(path, true);
    }
    return OpenVideoSink(path, settings, error);
}

}  // namespace qzrender

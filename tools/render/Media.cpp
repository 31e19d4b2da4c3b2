/*
 * Turns an input path into a stream of frames and an output path into a place to put them.
 * OpenSource decides by what is on disk, then by extension; OpenSink decides by the shape of the
 * name alone, apart from asking whether a folder exists. Callers pull with Next until it stops
 * giving frames, push with Write and close with Finish. Sinks work under temporary names and
 * rename in Finish, so a sink dropped before that removes its partial files in its destructor.
 * Failures are reported through the error string with a null, false or Failed result.
 */
#include "tools/render/Media.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/render/Process.h"

namespace fs = std::filesystem;

namespace qzrender {
namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// The result keeps its dot, so "A.PNG" gives ".png", and it is empty for a name without an
// extension. The cast to unsigned char is needed because tolower is undefined for negative values,
// which bytes above 127 can be in a plain char.
std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// What stb_image reads; everything else (GIF included, for its frames) goes to ffmpeg.
bool IsPictureFile(const fs::path& path) {
    // Entries must be lower case with the dot, since they are compared with what LowerExtension
    // returns.
    static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".psd",
                                              ".pnm", ".ppm", ".pgm", ".hdr", ".pic"};
    const std::string ext = LowerExtension(path);
    return std::find(std::begin(kExtensions), std::end(kExtensions), ext) != std::end(kExtensions);
}

// "frame-2" before "frame-10": runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            // Both names are at a digit, so the whole run is taken from each and compared as one
            // number.
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string da = a.substr(i, ie - i), db = b.substr(j, je - j);
            // Leading zeros go first so that length reflects value. A run of zeros alone has no
            // other digit to find, and becomes empty, which sorts below every other number.
            da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
            db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
            // Without leading zeros the longer run is the larger number: "2" against "10" is
            // decided by 1 < 2. No conversion to an integer takes place, so runs of any length
            // work.
            if (da.size() != db.size()) return da.size() < db.size();
            // At equal length, text order and numeric order agree.
            if (da != db) return da < db;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name has run out, and the one with less left comes first. When both are used up the
    // answer is false, so "a01" and "a1" count as equal and a sort may leave them in either order.
    return a.size() - i < b.size() - j;
}

// Folders give false, as does a path whose status cannot be read; the error_code form avoids an
// exception for the latter.
bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Holds one decoded picture and hands out a copy on every call. Next never returns End, so the
// caller has to decide how many frames to take.
class StillSource final : public FrameSource {
public:
    explicit StillSource(qzhost::Image picture) : picture_(std::move(picture)) {}
    Result Next(qzhost::Image* picture, std::string*) override {
        *picture = picture_;
        return Result::Frame;
    }
    int FrameCount() const override { return 1; }
    bool IsStill() const override { return true; }

private:
    qzhost::Image picture_;
};

// Keeps only the paths and reads one file per call, so memory does not grow with the length of the
// sequence and a bad file shows up only when its turn comes.
class SequenceSource final : public FrameSource {
public:
    explicit SequenceSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    Result Next(qzhost::Image* picture, std::string* error) override {
        if (next_ >= paths_.size()) return Result::End;
        // The index moves on before the result is known, so a call after a failure goes to the
        // following file and does not retry the same one.
        std::optional<qzhost::Image> read = qzhost::ReadImage(paths_[next_++], error);
        if (!read) return Result::Failed;
        *picture = std::move(*read);
        return Result::Frame;
    }
    int FrameCount() const override { return static_cast<int>(paths_.size()); }

private:
    std::vector<std::string> paths_;
    size_t next_ = 0;
};

// Reads raw RGBA frames from a running decoder. The pipe carries no frame headers, so the width
// and height given here are the only thing that tells where one frame ends and the next begins.
class VideoSource final : public FrameSource {
public:
    VideoSource(std::string path, std::unique_ptr<ChildProcess> decoder, int width, int height, double fps,
                int frames)
        : path_(std::move(path)), decoder_(std::move(decoder)), width_(width), height_(height), fps_(fps),
          frames_(frames) {}

    Result Next(qzhost::Image* picture, std::string* error) override {
        // The decoder is gone once the stream has ended or failed, and from then on each call
        // gives End.
        if (!decoder_) return Result::End;
        // The cast makes the size arithmetic run in size_t. A 1920x1080 frame has a stride of 7680
        // bytes and takes 8294400 bytes in all.
        const size_t stride = static_cast<size_t>(width_) * 4;
        rows_.resize(stride * height_);
        // Any count other than a whole frame is taken as the end of the stream below, so Read has
        // to keep going until the buffer is full or the pipe closes.
        const long long got = decoder_->Read(rows_.data(), rows_.size());
        if (got == static_cast<long long>(rows_.size())) {
            picture->width = width_;
            picture->height = height_;
            picture->rgba.resize(rows_.size());
            // The pipe delivers the top row first while the image keeps the bottom row first. With
            // a height of 3, rows 0, 1 and 2 land in rows 2, 1 and 0.
            for (int y = 0; y < height_; ++y)
                std::memcpy(&picture->rgba[stride * (height_ - 1 - y)], &rows_[stride * y], stride);
            return Result::Frame;
        }
        std::string reason;
        // Finish comes before the reset because it supplies the decoder's outcome and its reason,
        // which are needed to tell a normal end from a failure.
        const bool clean = decoder_->Finish(&reason);
        decoder_.reset();
        // Only zero bytes together with a successful finish is a normal end. Zero bytes from a
        // failed decoder is an error, and so are leftover bytes from a successful one, which mean
        // a frame was cut off.
        if (got == 0 && clean) return Result::End;
        *error = "cannot decode " + path_ + ": " + (clean ? "the last frame is cut short" : reason);
        return Result::Failed;
    }
    int FrameCount() const override { return frames_; }
    double FrameRate() const override { return fps_; }

private:
    std::string path_;
    std::unique_ptr<ChildProcess> decoder_;
    int width_, height_;
    double fps_;
    int frames_;
    // Kept between calls so that the buffer is allocated once and reused for later frames.
    std::vector<uint8_t> rows_;
};

// Takes ffprobe from the same folder as ffmpeg: "/opt/bin/ffmpeg" gives "/opt/bin/ffprobe". A bare
// name has no folder, so the result is a bare "ffprobe".
std::string ProbeProgram(const std::string& ffmpeg) {
    const size_t slash = ffmpeg.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : ffmpeg.substr(0, slash + 1);
    return folder + "ffprobe";
}

// Adds advice only when the reason ends in " not found", which is 10 characters long. The wording
// has to match the reasons that come back from starting a program, or the advice silently
// disappears.
std::string MissingFfmpegHint(const std::string& reason) {
    return reason.size() > 10 && reason.compare(reason.size() - 10, 10, " not found") == 0
               ? reason + " (install the Debian package ffmpeg, or name the program with --ffmpeg)"
               : reason;
}

// "30000/1001" gives about 29.97. Text without a slash, or with a zero on either side such as
// "0/0", gives 0, which callers read as unknown.
double ParseRate(const std::string& text) {
    int num = 0, den = 0;
    if (std::sscanf(text.c_str(), "%d/%d", &num, &den) == 2 && num > 0 && den > 0)
        return static_cast<double>(num) / den;
    return 0.0;
}

std::unique_ptr<FrameSource> OpenVideo(const std::string& path, const std::string& ffmpeg, std::string* error) {
    // "file:" keeps a name from being read as another protocol or an option.
    const std::string url = "file:" + path;
    std::string probe;
    std::string reason;
    // The output format is chosen for the loop below, which expects bare key=value lines. Only the
    // first video stream is asked about, the same one the decoder maps later.
    if (!RunForOutput({ProbeProgram(ffmpeg), "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames", "-of",
                       "default=noprint_wrappers=1", url},
                      &probe, &reason)) {
        *error = "cannot read " + path + " as a picture or a video: " + MissingFfmpegHint(reason);
        return nullptr;
    }
    // Values that stay at these defaults mean that nothing was reported: zero for sizes and rates,
    // -1 for the frame count.
    int width = 0, height = 0, frames = -1;
    double avgRate = 0.0, baseRate = 0.0;
    size_t begin = 0;
    while (begin < probe.size()) {
        size_t end = probe.find('\n', begin);
        // A last line without a newline runs to the end of the text; begin then moves past the end
        // and the loop stops.
        if (end == std::string::npos) end = probe.size();
        const std::string line = probe.substr(begin, end - begin);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "width") width = std::atoi(value.c_str());
            if (key == "height") height = std::atoi(value.c_str());
            if (key == "avg_frame_rate") avgRate = ParseRate(value);
            if (key == "r_frame_rate") baseRate = ParseRate(value);
            // The count can be a word such as "N/A" for containers that do not store it. The digit
            // test leaves -1 in place then, where atoi would give 0.
            if (key == "nb_frames" && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
                frames = std::atoi(value.c_str());
        }
        begin = end + 1;
    }
    // A file with no video stream yields no size lines, so both values are still 0 here. Going on
    // would give frames of zero bytes.
    if (width <= 0 || height <= 0) {
        *error = "cannot read " + path + ": it holds no video stream";
        return nullptr;
    }
    // Pictures as ffprobe measured them: no rotation from the container's metadata.
    std::unique_ptr<ChildProcess> decoder =
        ChildProcess::Start({ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-noautorotate", "-i", url,
                             "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"},
                            ChildProcess::Pipe::FromChild, &reason);
    if (!decoder) {
        *error = "cannot decode " + path + ": " + MissingFfmpegHint(reason);
        return nullptr;
    }
    // The average rate is preferred, with the base rate as fallback when the average came out as
    // 0. A reported count of 0 is passed on as -1, unknown.
    return std::make_unique<VideoSource>(path, std::move(decoder), width, height, avgRate > 0 ? avgRate : baseRate,
                                         frames > 0 ? frames : -1);
}

std::unique_ptr<FrameSource> OpenPattern(const std::string& pattern, std::string* error) {
    std::string name;
    // Whether a pattern is well formed does not depend on the number, so this one call reports a
    // bad pattern before any file is looked for.
    if (!FormatFrameName(pattern, 0, &name, error)) return nullptr;
    // Numbering starts at the first of 0 to 9 that exists and ends at the first gap.
    int first = 0;
    while (first <= 9 && FormatFrameName(pattern, first, &name, error) && !FileExists(name)) ++first;
    // The loop ends at 10 only when none of the ten names exists.
    if (first > 9) {
        *error = "no file matches the pattern " + pattern + " (the first number looked for is 0 to 9)";
        return nullptr;
    }
    std::vector<std::string> paths;
    // With files 3, 4, 5 and 7 the search starts at 3, takes 3 to 5 and stops at the missing 6, so
    // 7 is left out.
    for (int n = first; FormatFrameName(pattern, n, &name, error) && FileExists(name); ++n) paths.push_back(name);
    return std::make_unique<SequenceSource>(std::move(paths));
}

// Collects the pictures directly inside the folder; subfolders are not entered, and files with
// other extensions, GIF and video included, are passed over.
std::unique_ptr<FrameSource> OpenFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> names;
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && IsPictureFile(entry.path()))
            names.push_back(entry.path().filename().string());
    }
    if (failure) {
        *error = "cannot list the folder " + folder + ": " + failure.message();
        return nullptr;
    }
    // An empty list would otherwise make a source that ends at once without saying why.
    if (names.empty()) {
        *error = "no pictures (png, jpg, bmp, tga) in the folder " + folder;
        return nullptr;
    }
    // Directory iteration gives no particular order, so the frame order is set here. Bare file
    // names are sorted, and the folder is joined on afterwards.
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back((fs::path(folder) / name).string());
    return std::make_unique<SequenceSource>(std::move(paths));
}

// A temporary name beside the final one, hidden and marked with this process, keeping the extension
// so ffmpeg picks the right container.
std::string PartialName(const fs::path& final) {
    // For process 42, "out/clip.mp4" becomes "out/.clip.partial-42.mp4". Staying in the same
    // folder keeps the later rename within one file system.
    const std::string hidden = "." + final.stem().string() + ".partial-" + std::to_string(getpid()) +
                               final.extension().string();
    return (final.parent_path() / hidden).string();
}

// A bare file name has an empty parent, meaning the current folder, and there is nothing to make.
// Folders that already exist are not an error.
bool MakeParentFolder(const fs::path& path, std::string* error) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return true;
    std::error_code failure;
    fs::create_directories(parent, failure);
    if (failure) {
        *error = "cannot make the folder " + parent.string() + ": " + failure.message();
        return false;
    }
    return true;
}

// A file that is already gone is fine. Failures go into the ignored code and raise no exception,
// which matters because the sinks call this from their destructors.
void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Writes each frame to its own partial PNG and keeps the list of names until Finish renames them
// together. Nothing appears under a final name before that.
class PngSink final : public FrameSink {
public:
    // pattern: a frame pattern, or one file name when single is set.
    PngSink(std::string pattern, bool single) : pattern_(std::move(pattern)), single_(single) {}
    // After a successful Finish the list is empty and nothing is removed. After a failed one it
    // holds the frames not yet renamed, whose partial files go here.
    ~PngSink() override {
        for (const auto& frame : written_) RemoveQuietly(frame.partial);
    }

    bool Write(const qzhost::Image& picture, std::string* error) override {
        Frame frame;
        if (single_) {
            if (!written_.empty()) {
                *error = "the output " + pattern_ + " holds one frame only";
                return false;
            }
            // The number is the count of frames written so far, so numbering starts at 0, and a
            // frame that failed does not use one up.
            frame.final = pattern_;
        } else if (!FormatFrameName(pattern_, static_cast<int>(written_.size()), &frame.final, error)) {
            return false;
        }
        frame.partial = PartialName(frame.final);
        // The caller's picture is const and premultiplied, while PNG stores straight colour, so
        // the conversion is done on a copy.
        qzhost::Image straight = picture;
        Unpremultiply(&straight);
        if (!qzhost::WritePng(frame.partial, straight, error)) {
            // A failed write may leave part of a file behind. This frame is not in the list yet,
            // so the destructor would not find it.
            RemoveQuietly(frame.partial);
            return false;
        }
        written_.push_back(std::move(frame));
        return true;
    }

    bool Finish(std::string* error) override {
        for (size_t i = 0; i < written_.size(); ++i) {
            std::error_code failure;
            // Renaming replaces a file that already has the final name.
            fs::rename(written_[i].partial, written_[i].final, failure);
            if (failure) {
                *error = "cannot name the output " + written_[i].final + ": " + failure.message();
                // A sequence with a gap is no result either.
                for (size_t done = 0; done < i; ++done) RemoveQuietly(written_[done].final);
                // Drops the entries whose final files were just removed. If the third of three
                // renames fails, two finals are deleted and one entry stays, so that the
                // destructor clears its partial file.
                written_.erase(written_.begin(), written_.begin() + static_cast<long>(i));
                return false;
            }
        }
        // Emptying the list is what marks the output as kept; the destructor would otherwise still
        // try to remove the partial names.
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

// Feeds raw frames to an encoder that writes the partial file, and gives that file its final name
// only after the encoder has finished successfully.
class VideoSink final : public FrameSink {
public:
    VideoSink(std::string final, std::string partial, std::unique_ptr<ChildProcess> encoder, int width, int height)
        : final_(std::move(final)), partial_(std::move(partial)), encoder_(std::move(encoder)), width_(width),
          height_(height) {}
    ~VideoSink() override {
        // The encoder is let go before its file is removed, since it is the one writing there.
        encoder_.reset();
        if (!finished_) RemoveQuietly(partial_);
    }

    bool Write(const qzhost::Image& picture, std::string* error) override {
        // Raw video has no frame boundaries, so one frame of another size would shift all the
        // frames after it.
        if (picture.width != width_ || picture.height != height_) {
            *error = "a frame of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                     " does not fit the video's " + std::to_string(width_) + "x" + std::to_string(height_);
            return false;
        }
        // ffmpeg wants the top row first. Premultiplied colour over black is what a player shows once
        // the alpha is dropped.
        const size_t stride = static_cast<size_t>(width_) * 4;
        rows_.resize(stride * height_);
        // The same flip as in VideoSource, in the other direction: the image's last row is its top
        // and goes out first.
        for (int y = 0; y < height_; ++y)
            std::memcpy(&rows_[stride * (height_ - 1 - y)], &picture.rgba[stride * y], stride);
        if (encoder_->Write(rows_.data(), rows_.size())) return true;
        std::string reason;
        // The write has already failed, so the result is ignored; Finish is called to get the
        // encoder's own reason for the message.
        encoder_->Finish(&reason);
        *error = "cannot write " + final_ + ": " + (reason.empty() ? "ffmpeg stopped reading" : reason);
        return false;
    }

    bool Finish(std::string* error) override {
        std::string reason;
        // The rename has to wait for the encoder to end, because a container is complete only once
        // its writer has closed it.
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
        // Set after the rename only, so a failed encoder or a failed rename still leaves the
        // partial file for the destructor to remove.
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
    // Stays empty for extensions not named below, .gif among them; ffmpeg then picks codec and
    // container from the extension, which PartialName preserves.
    std::vector<std::string> codec;
    if (ext == ".mp4" || ext == ".mov" || ext == ".mkv" || ext == ".m4v") {
        // H.264 in 4:2:0, which every player reads; it needs an even size.
        if (settings.width % 2 != 0 || settings.height % 2 != 0) {
            *error = "an " + ext.substr(1) + " video needs an even width and height, not " +
                     std::to_string(settings.width) + "x" + std::to_string(settings.height) + "; choose one with --size";
            return nullptr;
        }
        codec = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-preset", "fast"};
        // Puts the index at the front of the file so that playback can start before all of it has
        // arrived. The option belongs to the MP4 and MOV family, so .mkv goes without it.
        if (ext != ".mkv") codec.insert(codec.end(), {"-movflags", "+faststart"});
    } else if (ext == ".webm") {
        // For VP9 a bitrate of 0 makes the crf value set a constant quality rather than act under
        // a bitrate limit.
        codec = {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "0", "-crf", "30"};
    } else if (ext.empty()) {
        *error = "cannot tell what to write to " + path + ": name a .png file, a pattern such as frame-%04d.png, "
                 "a folder ending in /, or a video file such as .mp4";
        return nullptr;
    }
    // Folders are made only after the name and size have been accepted, so a refused output leaves
    // none behind.
    if (!MakeParentFolder(path, error)) return nullptr;
    const std::string partial = PartialName(path);
    char rate[32];
    // Ten significant digits keep fractional rates close: 30000/1001 is passed as 29.97002997, and
    // 30 as plain "30".
    std::snprintf(rate, sizeof rate, "%.10g", settings.fps);
    // Order matters to ffmpeg: format, size and rate stand before -i because they describe the
    // headerless input, and the codec options added afterwards apply to the output. The -y lets it
    // replace a leftover partial file without asking.
    std::vector<std::string> argv = {settings.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", std::to_string(settings.width) + "x" + std::to_string(settings.height),
                                     "-framerate", rate, "-i", "pipe:0", "-an"};
    argv.insert(argv.end(), codec.begin(), codec.end());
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

// Works in place on whole pixels of four bytes; an empty image is left as it is. Colour 200 with
// alpha 128 becomes (25600 + 127) / 255 = 100. Opaque pixels are skipped because the formula would
// return them unchanged.
void Premultiply(qzhost::Image* picture) {
    for (size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
        const unsigned a = picture->rgba[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) picture->rgba[i + c] = static_cast<uint8_t>((picture->rgba[i + c] * a + 127) / 255);
    }
}

// Undoes Premultiply as far as 8 bits allow: colour 100 with alpha 128 gives (25500 + 64) / 128 =
// 199, where 200 went in.
void Unpremultiply(qzhost::Image* picture) {
    for (size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
        const unsigned a = picture->rgba[i + 3];
        if (a == 255) continue;
        // Alpha 0 gives black, as there is nothing to divide by and the colour is lost. Colour
        // above its alpha would pass 255, as 200 with alpha 100 gives 510, so the result is capped
        // before the cast can wrap it.
        for (size_t c = 0; c < 3; ++c)
            picture->rgba[i + c] =
                a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (picture->rgba[i + c] * 255u + a / 2) / a));
    }
}

// Any percent sign counts, even an escaped one, so "100%%.png" is treated as a pattern and then
// refused by FormatFrameName for holding no number.
bool IsFramePattern(const std::string& path) { return path.find('%') != std::string::npos; }

// Expands the pattern by hand, so text from the user never reaches printf as a format.
// "f-%04d.png" with 7 gives "f-0007.png". The name is assigned only on success; on failure it
// keeps its old value.
bool FormatFrameName(const std::string& pattern, int number, std::string* name, std::string* error) {
    std::string result;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            result += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int width = 0;
        // Reading stops once the width reaches 100, which keeps it from overflowing. A longer run
        // of digits then fails the test for 'd' just below.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        // Refuses a lone percent sign at the end, other conversions such as %s or %-4d, and widths
        // above 12.
        if (j >= pattern.size() || pattern[j] != 'd' || width > 12) {
            *error = "the pattern " + Quote(pattern) + " may hold one number such as %d or %04d, and %% for a "
                     "percent sign";
            return false;
        }
        std::string digits = std::to_string(number);
        // Width is a minimum: 12345 under %04d stays 12345. Callers here count up from 0, so
        // padding never has to deal with a minus sign.
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zeros ? '0' : ' ');
        result += digits;
        ++conversions;
        // Leaves i on the 'd'; the loop's own step moves past it.
        i = j;
    }
    // With no number all frames would share one name, so a pattern without a conversion is refused
    // as well as one with several.
    if (conversions != 1) {
        *error = "the pattern " + Quote(pattern) + " must hold exactly one number such as %04d";
        return false;
    }
    *name = std::move(result);
    return true;
}

std::unique_ptr<FrameSource> OpenSource(const std::string& path, const std::string& ffmpeg, std::string* error) {
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    // Existence is tested first, so a real file with a percent sign in its name is opened as that
    // file and not as a pattern. A path whose status cannot be read is treated as absent.
    if (!fs::exists(status)) {
        if (IsFramePattern(path)) return OpenPattern(path, error);
        *error = "input not found: " + path;
        return nullptr;
    }
    if (fs::is_directory(status)) return OpenFolder(path, error);
    if (IsPictureFile(path)) {
        // A still is decoded right away, so a damaged picture fails on opening and not at the
        // first Next.
        std::optional<qzhost::Image> picture = qzhost::ReadImage(path, error);
        if (!picture) return nullptr;
        return std::make_unique<StillSource>(std::move(*picture));
    }
    // Asks for read permission before any program is started, so that the message carries the
    // system's own reason.
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return OpenVideo(path, ffmpeg, error);
}

std::unique_ptr<FrameSink> OpenSink(const std::string& path, const SinkSettings& settings, std::string* error) {
    // A trailing slash means a folder even if it does not exist yet; without the slash the folder
    // must already be there.
    const bool folder = !path.empty() && (path.back() == '/' || fs::is_directory(fs::path(path)));
    if (folder || IsFramePattern(path)) {
        const std::string pattern = folder ? (fs::path(path) / "frame-%05d.png").string() : path;
        std::string first;
        // Expanding frame 0 checks the pattern and gives a real name to test. For "out/" it is
        // "out/frame-00000.png", whose extension and parent folder are used below.
        if (!FormatFrameName(pattern, 0, &first, error)) return nullptr;
        if (LowerExtension(first) != ".png") {
            *error = "frames are written as PNG: end the pattern " + Quote(path) + " with .png";
            return nullptr;
        }
        if (!MakeParentFolder(first, error)) return nullptr;
        return std::make_unique<PngSink>(pattern, false);
    }
    if (LowerExtension(path) == ".png") {
        // An unknown count, given as -1, is refused too, since only exactly one frame fits a
        // single file.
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

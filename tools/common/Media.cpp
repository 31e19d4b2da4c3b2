/*
 * Opens a path as a FrameSource that hands out RGBA pictures one at a time. OpenSource and
 * OpenLiveSource look at what the path is on disk and pick a still, a numbered or sorted list of
 * pictures, or a video or camera. Pictures are read in this process; video goes through two child
 * programs, ffprobe for the size and rate and then ffmpeg, whose raw frames arrive over a pipe.
 * Failures come back as text in the error string. Also here are the alpha conversions and the
 * formatting of numbered file names.
 */
#include "tools/common/Media.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/common/Process.h"

namespace fs = std::filesystem;

namespace qztools {
namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// What stb_image reads; everything else (GIF included, for its frames) goes to ffmpeg.
bool IsPictureFile(const std::string& path) {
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
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string da = a.substr(i, ie - i), db = b.substr(j, je - j);
            // Leading zeros go, so 007 equals 7. For a run of zeros find_first_not_of gives npos,
            // which min cuts to the length, leaving an empty string that sorts below other
            // numbers.
            da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
            db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
            // Without leading zeros the longer run is the larger number: 2 has one digit, 10 has
            // two. Comparing text this way cannot overflow on long runs.
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name is used up here, and the one with less left comes first; names differing in leading
    // zeros only, such as a1 and a01, count as equal.
    return a.size() - i < b.size() - j;
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// Hands out a copy of the same picture on each call and never reports End, although FrameCount
// says 1, so the caller must decide when to stop.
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

// Reads a file when its turn comes, so one picture is loaded at a time. The index moves on before
// the read, so a call after Failed tries the next file.
class SequenceSource final : public FrameSource {
public:
    explicit SequenceSource(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    Result Next(qzhost::Image* picture, std::string* error) override {
        if (next_ >= paths_.size()) return Result::End;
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

// Once ends with the file. Loop and Camera have no proper end, so for them a stream that stops is
// a failure.
enum class VideoKind { Once, Loop, Camera };

// Cuts the decoder's raw output into frames. The stream carries no headers, so width and height
// must be those ffmpeg writes, or the cuts fall in the wrong places.
class VideoSource final : public FrameSource {
public:
    VideoSource(std::string path, std::unique_ptr<ChildProcess> decoder, VideoKind kind, int width, int height,
                double fps, int frames)
        : path_(std::move(path)), decoder_(std::move(decoder)), kind_(kind), width_(width), height_(height),
          fps_(fps), frames_(frames) {}

    Result Next(qzhost::Image* picture, std::string* error) override {
        if (!decoder_) return Result::End;
        // Four bytes per pixel, so 640 by 360 needs 921600 bytes; the cast makes the product
        // size_t rather than int.
        rows_.resize(static_cast<size_t>(width_) * 4 * height_);
        long long got = decoder_->Read(rows_.data(), rows_.size());
        // A camera keeps delivering while the caller draws; what waited is already old.
        while (kind_ == VideoKind::Camera && got == static_cast<long long>(rows_.size()) && decoder_->OutputWaiting())
            got = decoder_->Read(rows_.data(), rows_.size());
        if (got == static_cast<long long>(rows_.size())) {
            const size_t stride = static_cast<size_t>(width_) * 4;
            picture->width = width_;
            picture->height = height_;
            picture->rgba.resize(rows_.size());
            // Rows arrive top first and are stored bottom first: with a height of 3, row 0 goes to
            // row 2.
            for (int y = 0; y < height_; ++y)
                std::memcpy(&picture->rgba[stride * (height_ - 1 - y)], &rows_[stride * y], stride);
            return Result::Frame;
        }
        std::string reason;
        // A short read means the stream is over. Dropping the decoder makes later calls return
        // End, also after a failure.
        const bool clean = decoder_->Finish(&reason);
        decoder_.reset();
        if (got == 0 && clean && kind_ == VideoKind::Once) return Result::End;
        if (clean) reason = got == 0 ? "the stream ended" : "the last frame is cut short";
        *error = "cannot decode " + path_ + ": " + reason;
        return Result::Failed;
    }
    int FrameCount() const override { return kind_ == VideoKind::Once ? frames_ : -1; }
    double FrameRate() const override { return fps_; }
    bool IsCamera() const override { return kind_ == VideoKind::Camera; }

private:
    std::string path_;
    std::unique_ptr<ChildProcess> decoder_;
    VideoKind kind_;
    int width_, height_;
    double fps_;
    int frames_;
    std::vector<uint8_t> rows_;
};

// Keeps the folder of the given ffmpeg: /opt/bin/ffmpeg gives /opt/bin/ffprobe, and a bare ffmpeg
// gives a bare ffprobe.
std::string ProbeProgram(const std::string& ffmpeg) {
    const size_t slash = ffmpeg.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : ffmpeg.substr(0, slash + 1);
    return folder + "ffprobe";
}

// 30000/1001 gives about 29.97; 0/0, which ffprobe prints for an unknown rate, gives 0.0.
double ParseRate(const std::string& text) {
    int num = 0, den = 0;
    if (std::sscanf(text.c_str(), "%d/%d", &num, &den) == 2 && num > 0 && den > 0)
        return static_cast<double>(num) / den;
    return 0.0;
}

std::unique_ptr<FrameSource> OpenVideo(const std::string& path, const std::string& ffmpeg, VideoKind kind,
                                       std::string* error) {
    // "file:" keeps a name from being read as another protocol or an option; a camera is named by its
    // device path, which its own input format reads.
    const bool camera = kind == VideoKind::Camera;
    const std::string url = camera ? path : "file:" + path;
    const std::vector<std::string> format = camera ? std::vector<std::string>{"-f", "v4l2"} : std::vector<std::string>{};
    const std::string what =
        camera ? "cannot open the camera " + path + ": " : "cannot read " + path + " as a picture or a video: ";
    // Asks for the first video stream, the same one the decoder maps with 0:v:0, as plain
    // key=value lines.
    std::vector<std::string> probeArgs = {ProbeProgram(ffmpeg), "-v", "error", "-select_streams", "v:0",
                                          "-show_entries", "stream=width,height,avg_frame_rate,r_frame_rate,nb_frames",
                                          "-of", "default=noprint_wrappers=1"};
    probeArgs.insert(probeArgs.end(), format.begin(), format.end());
    probeArgs.push_back(url);
    std::string probe;
    std::string reason;
    if (!RunForOutput(probeArgs, &probe, &reason)) {
        *error = what + MissingFfmpegHint(reason);
        return nullptr;
    }
    int width = 0, height = 0, frames = -1;
    double avgRate = 0.0, baseRate = 0.0;
    size_t begin = 0;
    while (begin < probe.size()) {
        size_t end = probe.find('\n', begin);
        if (end == std::string::npos) end = probe.size();
        const std::string line = probe.substr(begin, end - begin);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "width") width = std::atoi(value.c_str());
            if (key == "height") height = std::atoi(value.c_str());
            if (key == "avg_frame_rate") avgRate = ParseRate(value);
            if (key == "r_frame_rate") baseRate = ParseRate(value);
            // A container without a count answers N/A; the digit test leaves frames at -1, where
            // atoi would give 0.
            if (key == "nb_frames" && !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
                frames = std::atoi(value.c_str());
        }
        begin = end + 1;
    }
    if (width <= 0 || height <= 0) {
        *error = what + "it holds no video stream";
        return nullptr;
    }
    // Pictures as ffprobe measured them: no rotation from the container's metadata.
    std::vector<std::string> decode = {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-noautorotate"};
    // -stream_loop is an input option, so it must stand before -i; -1 repeats without end.
    if (kind == VideoKind::Loop) decode.insert(decode.end(), {"-stream_loop", "-1"});
    decode.insert(decode.end(), format.begin(), format.end());
    decode.insert(decode.end(), {"-i", url, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    std::unique_ptr<ChildProcess> decoder = ChildProcess::Start(decode, ChildProcess::Pipe::FromChild, &reason);
    if (!decoder) {
        *error = (camera ? what : "cannot decode " + path + ": ") + MissingFfmpegHint(reason);
        return nullptr;
    }
    // The average rate wins; r_frame_rate is the fallback, and 0 remains when neither is known.
    return std::make_unique<VideoSource>(path, std::move(decoder), kind, width, height,
                                         avgRate > 0 ? avgRate : baseRate, frames > 0 ? frames : -1);
}

std::unique_ptr<FrameSource> OpenPattern(const std::string& pattern, std::string* error) {
    std::string name;
    // Tries the pattern itself once, so that a malformed one is reported as such and not as
    // missing files.
    if (!FormatFrameName(pattern, 0, &name, error)) return nullptr;
    // Numbering starts at the first of 0 to 9 that exists and ends at the first gap.
    int first = 0;
    while (first <= 9 && FormatFrameName(pattern, first, &name, error) && !FileExists(name)) ++first;
    if (first > 9) {
        *error = "no file matches the pattern " + pattern + " (the first number looked for is 0 to 9)";
        return nullptr;
    }
    // With 3, 4 and 6 on disk, first is 3 and the list holds 3 and 4.
    std::vector<std::string> paths;
    for (int n = first; FormatFrameName(pattern, n, &name, error) && FileExists(name); ++n) paths.push_back(name);
    return std::make_unique<SequenceSource>(std::move(paths));
}

std::unique_ptr<FrameSource> OpenFolder(const std::string& folder, std::string* error) {
    std::vector<std::string> names;
    std::error_code failure;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure)) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored) && IsPictureFile(entry.path()))
            names.push_back(entry.path().filename().string());
    }
    // On a failed open the iterator equals the end and the loop is skipped, so the error is looked
    // at here.
    if (failure) {
        *error = "cannot list the folder " + folder + ": " + failure.message();
        return nullptr;
    }
    if (names.empty()) {
        *error = "no pictures (png, jpg, bmp, tga) in the folder " + folder;
        return nullptr;
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back((fs::path(folder) / name).string());
    return std::make_unique<SequenceSource>(std::move(paths));
}

}  // namespace

// Scales colour by alpha, rounded to nearest: 200 at alpha 128 gives 25727 / 255 = 100. Opaque
// pixels would come out unchanged and are skipped.
void Premultiply(qzhost::Image* picture) {
    for (size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
        const unsigned a = picture->rgba[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c) picture->rgba[i + c] = static_cast<uint8_t>((picture->rgba[i + c] * a + 127) / 255);
    }
}

// Divides alpha back out: 100 at alpha 128 gives 25564 / 128 = 199, so rounding can lose a step
// against the 200 that went in. Alpha 0 would divide by zero and gives black instead; a channel
// above its alpha is held at 255.
void Unpremultiply(qzhost::Image* picture) {
    for (size_t i = 0; i + 3 < picture->rgba.size(); i += 4) {
        const unsigned a = picture->rgba[i + 3];
        if (a == 255) continue;
        for (size_t c = 0; c < 3; ++c)
            picture->rgba[i + c] =
                a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (picture->rgba[i + c] * 255u + a / 2) / a));
    }
}

bool IsFramePattern(const std::string& path) { return path.find('%') != std::string::npos; }

// Expands the one number in the pattern by hand, without using the pattern as a printf format. For
// %04d and 7 the digits become 0007; %4d pads with spaces.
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
        // Stopping at 100 keeps width from overflowing: for %99999d it ends at 999 with a digit,
        // not d, next, and the pattern is refused.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || width > 12) {
            *error = "the pattern " + Quote(pattern) + " may hold one number such as %d or %04d, and %% for a "
                     "percent sign";
            return false;
        }
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zeros ? '0' : ' ');
        result += digits;
        ++conversions;
        i = j;
    }
    // Without a number each call would give the same name, and the loop in OpenPattern would find
    // no gap to stop at.
    if (conversions != 1) {
        *error = "the pattern " + Quote(pattern) + " must hold exactly one number such as %04d";
        return false;
    }
    *name = std::move(result);
    return true;
}

// Clip.MP4 gives .mp4 with the dot; a name without an extension gives an empty string.
std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Adds install advice when the reason ends in " not found", which is 10 characters; other reasons
// pass unchanged.
std::string MissingFfmpegHint(const std::string& reason) {
    return reason.size() > 10 && reason.compare(reason.size() - 10, 10, " not found") == 0
               ? reason + " (install the Debian package ffmpeg, or name the program with --ffmpeg)"
               : reason;
}

namespace {

// A picture file through stb, any other readable file through ffmpeg.
std::unique_ptr<FrameSource> OpenFile(const std::string& path, const std::string& ffmpeg, VideoKind kind,
                                      std::string* error) {
    if (IsPictureFile(path)) {
        std::optional<qzhost::Image> picture = qzhost::ReadImage(path, error);
        // A damaged picture fails here and is not passed on to ffmpeg.
        if (!picture) return nullptr;
        return std::make_unique<StillSource>(std::move(*picture));
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return OpenVideo(path, ffmpeg, kind, error);
}

}  // namespace

std::unique_ptr<FrameSource> OpenSource(const std::string& path, const std::string& ffmpeg, std::string* error) {
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    // An existing file wins over a pattern, so a real name with % in it opens as itself. A status
    // that cannot be read counts as not there.
    if (!fs::exists(status)) {
        if (IsFramePattern(path)) return OpenPattern(path, error);
        *error = "input not found: " + path;
        return nullptr;
    }
    if (fs::is_directory(status)) return OpenFolder(path, error);
    return OpenFile(path, ffmpeg, VideoKind::Once, error);
}

std::unique_ptr<FrameSource> OpenLiveSource(const std::string& path, const std::string& ffmpeg, std::string* error) {
    std::error_code failure;
    const fs::file_status status = fs::status(path, failure);
    if (!fs::exists(status)) {
        *error = (path.rfind("/dev/", 0) == 0 ? "no camera at " : "input not found: ") + path;
        return nullptr;
    }
    if (fs::is_character_file(status)) return OpenVideo(path, ffmpeg, VideoKind::Camera, error);
    if (!fs::is_regular_file(status)) {
        *error = "cannot play " + path + ": give a picture, a video file or a camera device such as /dev/video0";
        return nullptr;
    }
    // Loop matters for video; a picture becomes a StillSource, which repeats anyway.
    return OpenFile(path, ffmpeg, VideoKind::Loop, error);
}

}  // namespace qztools

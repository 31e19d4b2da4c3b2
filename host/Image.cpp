/*
 * Creates, samples, converts, loads and saves pictures. It also compiles stb_image and
 * stb_image_write in: their implementation macros may be defined in only one source file of a
 * program, or the linker finds duplicate symbols. Loading and writing each flip the rows once, so
 * the top row of a file is the last row in memory.
 */
#include "host/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace qzhost {
namespace {

// Files store the top row first; our pictures store the bottom row first.
std::vector<uint8_t> FlipRows(const uint8_t* rows, int width, int height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> flipped(stride * height);
    // With 3 rows, row 0 goes to row 2 and row 1 stays. The stride is a size_t, so the offsets are
    // not worked out in int, which a large picture could overflow.
    for (int y = 0; y < height; ++y) std::memcpy(&flipped[stride * (height - 1 - y)], rows + stride * y, stride);
    return flipped;
}

}  // namespace

Image Image::Filled(int width, int height, std::array<uint8_t, 4> colour) {
    Image picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (size_t i = 0; i < picture.rgba.size(); i += 4) std::copy(colour.begin(), colour.end(), &picture.rgba[i]);
    return picture;
}

// The coordinates are not checked and must lie inside the picture. In a picture 4 wide, (1, 2)
// starts at byte (2 * 4 + 1) * 4 = 36.
std::array<uint8_t, 4> Image::At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

FloatImage FloatImage::Filled(int width, int height, std::array<float, 4> colour) {
    FloatImage picture{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
    for (size_t i = 0; i < picture.rgba.size(); i += 4) std::copy(colour.begin(), colour.end(), &picture.rgba[i]);
    return picture;
}

std::array<float, 4> FloatImage::At(int x, int y) const {
    const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Image ToRgba8(const FloatImage& picture) {
    Image bytes{picture.width, picture.height, std::vector<uint8_t>(picture.rgba.size())};
    // Clamping comes before the cast because a larger value would not fit a byte: 1.7 gives 255,
    // -0.2 gives 0, and 0.5 gives 127.5, which lround takes up to 128.
    for (size_t i = 0; i < picture.rgba.size(); ++i)
        bytes.rgba[i] = static_cast<uint8_t>(std::lround(std::clamp(picture.rgba[i], 0.0f, 1.0f) * 255.0f));
    return bytes;
}

std::optional<Image> ReadImage(const std::string& path, std::string* error) {
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb_image deliver four channels whatever the file holds, which the stride
    // in FlipRows relies on.
    stbi_uc* rows = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!rows) {
        if (error) *error = "cannot read " + path + ": " + stbi_failure_reason();
        return std::nullopt;
    }
    Image picture{width, height, FlipRows(rows, width, height)};
    stbi_image_free(rows);
    return picture;
}

bool WritePng(const std::string& path, const Image& picture, std::string* error) {
    // The sign is tested before the casts, as a negative side would become a huge size_t. The size
    // test keeps FlipRows from reading past the end of rgba.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
        if (error) *error = "cannot write " + path + ": the picture is empty or its size does not match";
        return false;
    }
    const std::vector<uint8_t> rows = FlipRows(picture.rgba.data(), picture.width, picture.height);
    if (!stbi_write_png(path.c_str(), picture.width, picture.height, 4, rows.data(), picture.width * 4)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace qzhost

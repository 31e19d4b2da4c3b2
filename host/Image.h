// Pictures in host memory. Rows run bottom-up, as GL stores them, so Pixel(x, y) matches
// gl_FragCoord; the file helpers flip, so a PNG written from a read-back looks as on screen.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzhost {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4

    static Image Filled(int width, int height, std::array<uint8_t, 4> colour);
    uint8_t* Pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    std::array<uint8_t, 4> At(int x, int y) const;
};

struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // width * height * 4

    static FloatImage Filled(int width, int height, std::array<float, 4> colour);
    float* Pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    std::array<float, 4> At(int x, int y) const;
};

// Clamps to 0..1 and rounds to the nearest 8-bit step.
Image ToRgba8(const FloatImage& picture);

// PNG, JPEG and the other formats stb_image reads, as RGBA8; empty with a reason on failure.
std::optional<Image> ReadImage(const std::string& path, std::string* error);
bool WritePng(const std::string& path, const Image& picture, std::string* error);

}  // namespace qzhost

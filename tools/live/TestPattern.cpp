/*
 * Computes a moving test picture pixel by pixel from the time alone, so the same moment gives the
 * same picture. Shapes are painted in order and later ones cover earlier ones: gradient, bar,
 * squares, disc.
 */
#include "tools/live/TestPattern.h"

#include <algorithm>
#include <cmath>

namespace qzlive {

qzhost::Image DrawTestPattern(double seconds) {
    const int w = kPatternWidth, h = kPatternHeight;
    qzhost::Image picture{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    const double t = seconds;
    // A disc on a slow figure-of-eight, a bar turning about the middle, and a strip of squares scrolling
    // along the bottom.
    const double discX = w * (0.5 + 0.32 * std::sin(t * 0.9)), discY = h * (0.55 + 0.25 * std::sin(t * 1.8));
    const double discR = h * 0.14;
    const double angle = t * 0.7, barCos = std::cos(angle), barSin = std::sin(angle);
    const double barLength = h * 0.36, barHalfWidth = h * 0.035;
    const int cell = h / 12;
    // Sixty pixels a second: after half a second the squares have moved 30, one whole cell at this
    // height, and light and dark have changed places.
    const int scroll = static_cast<int>(t * 60.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = picture.Pixel(x, y);
            const double v = static_cast<double>(y) / h;
            double r = 30 + 40 * v, g = 20 + 10 * v, b = 70 + 60 * v;
            const double dx = x - w * 0.5, dy = y - h * 0.5;
            // The pixel's offset from the middle, turned into the bar's own axes, so two plain
            // comparisons tell whether it lies inside: within 129.6 along and 12.6 across.
            const double along = dx * barCos + dy * barSin, across = -dx * barSin + dy * barCos;
            if (std::abs(along) < barLength && std::abs(across) < barHalfWidth) r = 240, g = 180, b = 40;
            if (y < cell && ((x + scroll) / cell + y / cell) % 2 == 0) r = g = b = 220;
            const double ex = x - discX, ey = y - discY;
            if (ex * ex + ey * ey < discR * discR) r = 235, g = 240, b = 250;
            p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return picture;
}

}  // namespace qzlive

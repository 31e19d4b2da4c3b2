#include "pipeline/FrameSizes.h"

#include <algorithm>
#include <cmath>

#include "ffgl/Param.h"

namespace qz {

GridSize FieldGridSize(int viewportWidth, int viewportHeight) {
    const double w = std::max(1, viewportWidth);
    const double h = std::max(1, viewportHeight);
    // The product before the division: a ratio rounded first can land an exact half just below .5.
    const auto shortSide = [](double shorter, double longer) {
        return std::max(16, static_cast<int>(std::lround(kFieldLongSide * shorter / longer)));
    };
    if (h > w) return {shortSide(w, h), kFieldLongSide};
    return {kFieldLongSide, shortSide(h, w)};
}

float ComputeRenderScale(std::optional<float> renderScale, int width, int height) {
    // "Auto", "Full", "75%", "50%"; a value outside them is "Auto", as the option stores it.
    const long option = renderScale ? ffglqs::OptionIndex(*renderScale, 4).value_or(0) : 0;
    if (option == 1) return 1.0f;
    if (option == 2) return 0.75f;
    if (option == 3) return 0.5f;
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels > 1.0) {
        // Down to 3840 x 2160 worth of pixels, but only when that saves more than 8 % per side.
        const double c = std::sqrt(8294400.0 / pixels);
        if (c < 0.92) return static_cast<float>(c);
    }
    return 1.0f;
}

ScaledSize ScaleOutput(int width, int height, float scale) {
    const int rawHeight = static_cast<int>(std::lroundf(static_cast<float>(height) * scale));
    return {std::max(16, static_cast<int>(std::lroundf(static_cast<float>(width) * scale))), std::max(16, rawHeight),
            rawHeight};
}

bool IsBigOutput(bool genericInertia, int scaledWidth, int scaledHeight) {
    return genericInertia && static_cast<double>(scaledWidth) * static_cast<double>(scaledHeight) > kBigOutputPixels;
}

float NextFrameDt(double hostTime, double* previousHostTime) {
    const double previous = *previousHostTime;
    *previousHostTime = hostTime;
    if (previous < 0.0 || previous >= hostTime) return 1.0f / 60.0f;
    return std::clamp(static_cast<float>(hostTime - previous), 1.0f / 240.0f, 1.0f / 15.0f);
}

float BeatClockAt(double barCount, float barPhase) {
    constexpr double kBars = 4096.0;  // a whole number of 4-, 8-, 16- and 32-bar phrases
    return static_cast<float>(std::fmod(barCount, kBars) + barPhase);
}

}  // namespace qz

/*
 * Decides how large the memory targets are, which slot an echo reads and when a memory restarts.
 * Sizes pass through CapPixels last, except for a fixed-size pre-pass, which skips the budget.
 */
#include "pipeline/MemoryRules.h"

#include <algorithm>
#include <cmath>

namespace qz {

TargetSize CapPixels(int width, int height, double budget) {
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels <= budget) return {width, height};
    // The root spreads the cut over both sides: 3840 x 2160 against 2073600 is 4 times too many,
    // so each side halves to 1920 x 1080.
    const double factor = 1.0 / std::sqrt(pixels / budget);
    return {std::max(8, static_cast<int>(width * factor)), std::max(8, static_cast<int>(height * factor))};
}

TargetSize MemoryTargetSize(int width, int height, float scale) {
    return CapPixels(std::max(8, static_cast<int>(std::lroundf(static_cast<float>(width) * scale))),
                     std::max(8, static_cast<int>(std::lroundf(static_cast<float>(height) * scale))),
                     kMemoryPixelCap);
}

TargetSize PreSize(const ScaledSize& scaled, const PreSizing& pre) {
    if (pre.fixedWidth > 0) return {pre.fixedWidth, pre.fixedHeight};
    const float ws = static_cast<float>(scaled.width);
    const float hs = static_cast<float>(scaled.height);
    float p = pre.scale;
    // For a 1080-line output at scale 0.5, 540 lines is too few, so p becomes 720 / 1080.
    if (scaled.rawHeight > 720 && hs * p < 720.0f) p = 720.0f / hs;
    if (scaled.rawHeight <= 720 && p < 1.0f) p = 1.0f;
    return CapPixels(std::max(8, static_cast<int>(std::lroundf(p * ws))),
                     std::max(8, static_cast<int>(std::lroundf(hs * p))), std::max(kMinPreBudget, pre.pixelBudget));
}

float CaptureInterval(std::optional<float> delay, float defaultInterval) {
    if (!delay) return defaultInterval;
    return *delay > kMinCaptureInterval ? *delay : kMinCaptureInterval;
}

int EchoSlot(int writeIndex, int i, int count) {
    // In C++ the remainder of a negative number is not positive, hence the added count: writeIndex
    // 0, i 0, count 4 gives -1, then 3.
    return ((writeIndex - 1 - std::min(i, count - 1)) % count + count) % count;
}

bool ClockRestarts(double hostTime, double lastTime, double maxPause) {
    const double elapsed = hostTime - lastTime;
    return lastTime < 0.0 || elapsed < 0.0 || elapsed > maxPause;
}

float StateDt(double hostTime, double lastTime) {
    return std::clamp(static_cast<float>(hostTime - lastTime), 1.0f / 240.0f, 1.0f / 15.0f);
}

}  // namespace qz

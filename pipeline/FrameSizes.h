// Size and time-step rules of the frame pipeline; pure arithmetic, no GL.
#pragma once
#include <optional>

namespace qz {

constexpr int kFieldWidth = 480;
constexpr double kBigOutputPixels = 4000000.0;

struct TargetSize {
    int width;
    int height;

    bool operator==(const TargetSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const TargetSize& other) const { return !(*this == other); }
};

// Height of the 480-wide field grid for the viewport the host declared.
int FieldGridHeight(int viewportWidth, int viewportHeight);

// Render scale for a W x H frame; renderScale is the "Render_Scale" option value, if the effect has one.
float ComputeRenderScale(std::optional<float> renderScale, int width, int height);

// A frame counts as scaled only clearly below full size.
inline bool IsScaled(float scale) { return scale < 0.999f; }

struct ScaledSize {
    int width;
    int height;
    int rawHeight;  // before the 16-pixel floor
};
ScaledSize ScaleOutput(int width, int height, float scale);

// Outputs this large take the displacement low-pass as a pass of its own.
bool IsBigOutput(bool genericInertia, int scaledWidth, int scaledHeight);

// Seconds since the previous frame from the host clock, with previous updated; 1/60 after a
// restart or a clock that stands still or runs back.
float NextFrameDt(double hostTime, double* previousHostTime);

}  // namespace qz

// Size and time-step rules of the frame pipeline; pure arithmetic, no GL.
#pragma once
#include <optional>

namespace qz {

// The field grid's longer side: a tall output costs the field passes what the same output turned
// on its side would, never more.
constexpr int kFieldLongSide = 480;
constexpr double kBigOutputPixels = 4000000.0;

struct TargetSize {
    int width;
    int height;

    bool operator==(const TargetSize& other) const { return width == other.width && height == other.height; }
    bool operator!=(const TargetSize& other) const { return !(*this == other); }
};

struct GridSize {
    int width;
    int height;
};
// The field grid for the viewport the host declared: 480 across for outputs of 1:1 or wider, 480
// high for taller ones, the other side following the aspect with at least 16 texels.
GridSize FieldGridSize(int viewportWidth, int viewportHeight);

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

// `beatClock` for the bars counted so far and the bar phase: wrapped at a whole number of phrases, so
// the float keeps the phase's precision however many bars a night has played.
float BeatClockAt(double barCount, float barPhase);

}  // namespace qz

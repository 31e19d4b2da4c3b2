// Size and timing rules of the effect's memory passes (history, pre, state); pure arithmetic, no GL.
#pragma once
#include <optional>

#include "pipeline/FrameSizes.h"

namespace qz {

// History and state targets never hold more than 1920 x 1080 worth of pixels.
constexpr double kMemoryPixelCap = 2073600.0;
// A pre-pass budget below this counts as this.
constexpr double kMinPreBudget = 4096.0;
constexpr double kHistoryMaxPause = 1.5;
constexpr double kStateMaxPause = 1.0;
constexpr float kMinCaptureInterval = 0.02f;

// width x height shrunk evenly to at most budget pixels (each side truncated, then at least 8).
TargetSize CapPixels(int width, int height, double budget);

// A history or state target at scale of the width x height output.
TargetSize MemoryTargetSize(int width, int height, float scale);

struct PreSizing {
    float scale;
    double pixelBudget;
    int fixedWidth;  // above 0: fixedWidth x fixedHeight whatever the output
    int fixedHeight;
};
// Outputs up to 720 scaled lines get a full-size pre-pass, taller ones at least 720 lines.
TargetSize PreSize(const ScaledSize& scaled, const PreSizing& pre);

// Seconds between history captures: the effect's "Delay" when it has one, never below 0.02 s.
float CaptureInterval(std::optional<float> delay, float defaultInterval);

// Ring slot behind echoTex<i>: newest first, the oldest repeating for i >= count.
int EchoSlot(int writeIndex, int i, int count);

// A memory starts afresh when it never ran, the clock ran back, or it paused longer than maxPause.
bool ClockRestarts(double hostTime, double lastTime, double maxPause);

// State time step after a frame without a restart.
float StateDt(double hostTime, double lastTime);

}  // namespace qz

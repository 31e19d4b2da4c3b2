// The neon-outline effect: Sobel lines and glow, red/blue split lines, drifting hue, motion trails.
#pragma once
#include "framework/RUZizu.h"

class RAZO_Zentrelle : public RUZizu {
public:
    RAZO_Zentrelle();
    ~RAZO_Zentrelle() override;

    void Update() override;

private:
    // Turns of the hue, in [0, 1): at the first frame time x Hue Speed x 0.2, then advanced by each
    // frame's whole clock step x Hue Speed x 0.2.
    double huePhase_ = 0.0;
    bool hueStarted_ = false;
};

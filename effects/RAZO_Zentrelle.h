// The neon-outline effect: Sobel lines and glow, red/blue split lines, drifting hue, motion trails.
#pragma once
#include "framework/RUZizu.h"

class RAZO_Zentrelle : public RUZizu {
public:
    RAZO_Zentrelle();
    ~RAZO_Zentrelle() override;
};

#include "effects/RAZO_Zentrelle.h"

#include <cmath>

#include "kZentrelleFS.h"

RAZO_Zentrelle::RAZO_Zentrelle() {
    EnableMotion();
    AddRange("Hue_Speed", 0.3f, 0.0f, 2.0f);
    AddRange("Thickness", 1.0f, 0.5f, 5.0f);
    AddRange("Glow", 0.35f, 0.0f, 1.0f);
    AddRange("Split", 0.5f, 0.0f, 1.0f);
    AddRange("Trail", 0.5f, 0.0f, 1.0f);
    AddRange("Dim", 0.55f, 0.0f, 1.0f);
    AddRange("Motion_Sens", 0.6f, 0.0f, 1.0f);
    AddRange("Motion_Decay", 0.92f, 0.0f, 0.99f);
    AddRange("Volume_3D", 0.0f, 0.0f, 1.0f);
    AddRange("Mix", 1.0f, 0.0f, 1.0f);
    SetupEffect(kZentrelleFS, /*make3D=*/true, /*autoMaterial=*/6, /*defaultScope=*/2);
}

RAZO_Zentrelle::~RAZO_Zentrelle() = default;

void RAZO_Zentrelle::Update() {
    const double turnsPerSecond = static_cast<double>(ParamOr("Hue_Speed", 0.3f)) * 0.2;
    // Advancing by the step rather than taking time x speed keeps a knob that moves late in a set
    // from throwing the colours round by hours' worth of turns; the step is the clock's whole one, as
    // a limited step would slow the hue whenever frames come far apart.
    huePhase_ = hueStarted_ ? huePhase_ + ForwardStep() * turnsPerSecond : Time() * turnsPerSecond;
    hueStarted_ = true;
    huePhase_ -= std::floor(huePhase_);
    MainProgram().Set("huePhase", static_cast<float>(huePhase_));
}

// The bar phase a host sends with the tempo (code 38): how far into its current bar a moment is.
#pragma once
#include <cmath>

namespace qztools {

inline float BarPhase(double seconds, double bpm, int beatsPerBar) {
    const double bars = seconds * bpm / 60.0 / beatsPerBar;
    return static_cast<float>(bars - std::floor(bars));
}

}  // namespace qztools

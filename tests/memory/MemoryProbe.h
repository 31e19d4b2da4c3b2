// A framework effect built only for the tests: history (3 slots), pre and state (twice the output,
// two passes per frame) all on, and their values drawn where a test can read them back.
//
// The main pass writes one value per pixel column in the first 15 columns (any row):
//   0 echoTex0 size, echoCount        1 echoAge
//   2 capture id (input red x 255) seen in echoTex0..3
//   3 preTex size, 1 / preTexel       4..7 the four quarters of preTex (see kProbeText)
//   8 stateTex size, 1 / stateTexel   9..12 the four quarters of stateTex
//   13 stateDt, beatClock             14 echoTex0's top-right texel
// and from column 16 on, the four echoes as the quadrants of the picture.
#pragma once
#include "framework/RUZizu.h"

class MemoryProbe : public RUZizu {
public:
    MemoryProbe();
};

// An effect that only tries EnableHistory with the given count.
class HistoryCountProbe : public RUZizu {
public:
    explicit HistoryCountProbe(int count);
    bool accepted;
};

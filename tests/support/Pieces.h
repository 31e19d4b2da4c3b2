// The debris pieces as the stage's four state textures hold them, one texel per piece in each.
#pragma once
#include <array>
#include <utility>
#include <vector>

#include "debris/DebrisStage.h"

namespace qztest {

struct Piece {
    using Rgba = std::array<float, 4>;
    Rgba s0{};  // x, y, vx, vy
    Rgba s1{};  // life, gravity, angle, spin
    Rgba s2{};  // size, phase, spawned, life-time scale
    Rgba s3{};  // z, vz, tilt, tilt speed

    float& x() { return s0[0]; }
    float& y() { return s0[1]; }
    float& vx() { return s0[2]; }
    float& vy() { return s0[3]; }
    float& life() { return s1[0]; }
    float& grav() { return s1[1]; }
    float& size() { return s2[0]; }
    float& z() { return s3[0]; }
    float life() const { return s1[0]; }
    bool spawned() const { return s2[2] >= 0.5f; }

    const Rgba& State(int s) const { return s == 0 ? s0 : s == 1 ? s1 : s == 2 ? s2 : s3; }
    Rgba& State(int s) { return s == 0 ? s0 : s == 1 ? s1 : s == 2 ? s2 : s3; }
};

// Every piece of the stage's current state.
std::vector<Piece> ReadPieces(const qz::DebrisStage& stage);
// Makes the current state these pieces, by index; every other piece all zeros (dead).
void WritePieces(const qz::DebrisStage& stage, const std::vector<std::pair<int, Piece>>& pieces);

}  // namespace qztest

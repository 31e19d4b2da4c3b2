// The ten debris materials and which one the Material option selects.
#pragma once
#include <cstdint>

namespace qz {

// Uploaded field by field as the uniforms of the same names. Positions are in effect-picture texture
// coordinates, sizes are half-extents in picture heights, times in seconds.
struct DebrisMaterial {
    float mG;        // gravity; [0, 0.5) means nearly weightless, negative rises
    float mTau;      // drag time constant at the middle size
    float mInherit;  // share of the body velocity taken at birth
    float mPop;      // outward and depth push at birth
    float mSpin;
    float mFlutA, mFlutW;
    float mStretch;
    float mExpand;
    float mTwinkle;
    float mAdditive;
    float mLife;
    float mSizeMin, mSizeMax;
    float mSpawn;
    float mDrip;
    float mQuant;
    float mTurb;
    int32_t mShape;
    float mSizeBy;
    float mRest;
    float mFric;
    float mCollide;
};
static_assert(sizeof(DebrisMaterial) == 23 * 4, "23 fields of 4 bytes");

constexpr int kDebrisMaterialCount = 10;
// Shapes a piece is drawn as (mShape): chip, shard, leaf, drop, puff, light point, spark, grain, pixel.
constexpr int kDebrisShapes = 9;
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// The row the Material option selects, or -1 when it switches the stage off ("None").
// "Auto" is the effect's own choice, autoMaterial.
int DebrisMaterialRow(float materialOption, int autoMaterial);

}  // namespace qz

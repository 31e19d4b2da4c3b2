// Full-frame RGBA8 targets shared by every instance in one GL context, one per size.
// A pooled target's content is only valid within the RenderFrame call that wrote it.
#pragma once
#include <cstddef>

#include "ffgl/RenderTarget.h"

namespace qz {

struct PooledTarget;

// On success handle points at a target of w x h in the current context, ready to draw into;
// on failure the handle is empty.
bool AcquirePooledTarget(PooledTarget*& handle, int width, int height);
// Drops the handle's reference, if any, and empties it.
void ReleasePooledTarget(PooledTarget*& handle);
const ffglex::RenderTarget& PooledRenderTarget(const PooledTarget* handle);

size_t PooledTargetCount();
int PooledTargetReferences(const PooledTarget* handle);

}  // namespace qz

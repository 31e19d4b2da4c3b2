// Full-frame targets shared by every instance in one GL context, one per size, format and number of
// layers. They are made clear; after that a pooled target's content is only valid within the
// RenderFrame call that wrote it, so every use clears or overwrites what it draws, or, where its users
// agree to, puts back to clear what it drew.
#pragma once
#include <cstddef>

#include "ffgl/RenderTarget.h"

namespace qz {

struct PooledTarget;

// On success handle points at `layers` targets of w x h and this internal format in the current context,
// ready to draw into (with more than one layer, also through one framebuffer that draws them all); on
// failure the handle is empty and no GL error is left behind.
bool AcquirePooledTarget(PooledTarget*& handle, int width, int height, GLenum format = GL_RGBA8, int layers = 1);
// Drops the handle's reference, if any, and empties it.
void ReleasePooledTarget(PooledTarget*& handle);
// Layer k of the handle's target; an empty target without one.
const ffglex::RenderTarget& PooledRenderTarget(const PooledTarget* handle, int layer = 0);
// Draws every layer at once, output k into layer k; 0 for a single layer or without a handle.
GLuint PooledLayersFramebuffer(const PooledTarget* handle);

size_t PooledTargetCount();
int PooledTargetReferences(const PooledTarget* handle);

}  // namespace qz

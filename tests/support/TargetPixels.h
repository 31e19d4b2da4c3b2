// Float pictures in and out of the plug-in's own render targets, for tests that run single passes.
#pragma once
#include <gtest/gtest.h>

#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "host/Image.h"

namespace qztest {

// Fills the target's texture with the picture, which must have its size.
inline void Upload(const ffglex::RenderTarget& target, const qzhost::FloatImage& picture) {
    ASSERT_EQ(picture.width, target.width);
    ASSERT_EQ(picture.height, target.height);
    ffglex::ScopedTextureThenZero bound(GL_TEXTURE_2D, target.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_FLOAT, picture.rgba.data());
}

inline qzhost::FloatImage Read(const ffglex::RenderTarget& target) {
    qzhost::FloatImage out = qzhost::FloatImage::Filled(target.width, target.height, {0, 0, 0, 0});
    ffglex::ScopedFBOBinding bound(target.fbo);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, out.rgba.data());
    return out;
}

}  // namespace qztest

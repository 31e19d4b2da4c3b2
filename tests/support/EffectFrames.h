// An effect object driven in-process as a host drives it: set up on a host target, then frame by frame.
#pragma once
#include <gtest/gtest.h>

#include "effects/RAZO_Zentrelle.h"
#include "tests/support/HostFixture.h"

namespace qztest {

inline void SetUpEffectGl(RAZO_Zentrelle& effect, const qzhost::HostFramebuffer& target) {
    const ffabi::ViewportRecord viewport = target.Viewport();
    ASSERT_EQ(effect.Resize(&viewport), FF_SUCCESS);
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
}

// Frame n at host time seconds, drawn into target and read back.
inline qzhost::Image DrawEffectFrame(RAZO_Zentrelle& effect, int n, double seconds, const qzhost::Image& picture,
                                     const qzhost::HostFramebuffer& target) {
    effect.SetTime(seconds);
    const auto input = qzhost::HostTexture::FromImage(picture);
    const qzhost::ScopedHostTarget bound(target);
    qzhost::FrameInput frame(target, {input.Record()});
    EXPECT_EQ(effect.ProcessOpenGL(&frame.Record()), FF_SUCCESS) << "frame " << n;
    return target.Read();
}

}  // namespace qztest

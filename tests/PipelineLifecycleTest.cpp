// The effect object's GL life outside a host: release before any set-up, twice in a row, and a
// set-up again after a release that rebuilds everything the first frame needs.
#include "effects/RAZO_Zentrelle.h"
#include "tests/HostFixture.h"

namespace {

class PipelineLifecycle : public GlTest {
protected:
    uint32_t Frame(RAZO_Zentrelle& effect, const qzhost::HostFramebuffer& target) {
        const auto input = qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 36, {128, 128, 128, 255}));
        qzhost::ScopedHostTarget bind(target);
        qzhost::FrameInput frame(target, {input.Record()});
        return effect.ProcessOpenGL(&frame.Record());
    }
};

TEST_F(PipelineLifecycle, ReleaseToleratesNoSetUpAndASecondCall) {
    const auto before = LiveGlObjects();
    RAZO_Zentrelle effect;
    EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
    EXPECT_EQ(LiveGlObjects(), before);

    qzhost::HostFramebuffer target(64, 36);
    const auto withTarget = LiveGlObjects();
    const ffabi::ViewportRecord viewport = target.Viewport();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
        effect.SetViewport(viewport);
        ASSERT_EQ(Frame(effect, target), FF_SUCCESS);
        // The dimmed grey of the flat picture: the second set-up rebuilt every target.
        EXPECT_NEAR(target.Read().At(10, 10)[0], 35, 2);
        effect.DeInitGL();
        effect.DeInitGL();
        EXPECT_EQ(LiveGlObjects(), withTarget);
    }
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
}

TEST_F(PipelineLifecycle, FrameAfterReleaseFailsWithoutDrawing) {
    RAZO_Zentrelle effect;
    qzhost::HostFramebuffer target(64, 36);
    target.Clear(0.2f, 0.4f, 0.6f, 1.0f);
    EXPECT_EQ(Frame(effect, target), FF_FAIL);
    EXPECT_NEAR(target.Read().At(5, 5)[2], 153, 1);
}

}  // namespace

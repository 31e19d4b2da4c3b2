// The shared pool of full-frame RGBA8 targets on a real context: one target per context and size,
// alive while any handle holds it, and gone before a resized one is made.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/Scoped.h"
#include "host/GlContext.h"
#include "pipeline/RenderTargetPool.h"
#include "tests/support/HostFixture.h"

namespace {

using qz::AcquirePooledTarget;
using qz::PooledRenderTarget;
using qz::PooledTarget;
using qz::PooledTargetCount;
using qz::PooledTargetReferences;
using qz::ReleasePooledTarget;

GLint InternalFormat(GLuint texture) {
    ffglex::ScopedTextureThenZero bind(GL_TEXTURE_2D, texture);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    return format;
}

class RenderTargetPoolTest : public GlTest {
protected:
    // GlTest's set-up makes the shared context current again.
    void UseSharedContext() { GlTest::SetUp(); }

    static std::array<uint8_t, 4> TopRightColour(const PooledTarget* handle) {
        const ffglex::RenderTarget& target = PooledRenderTarget(handle);
        qzhost::HostFramebuffer copy(target.width, target.height);
        glCopyImageSubData(target.texture, GL_TEXTURE_2D, 0, 0, 0, 0, copy.ColourTexture(), GL_TEXTURE_2D, 0, 0, 0,
                           0, target.width, target.height, 1);
        return copy.Read().At(target.width - 1, target.height - 1);
    }

    // Proves a pooled target can be drawn into at once: clears it and reads the colour back.
    static void ExpectDrawable(const PooledTarget* handle, int width, int height) {
        const ffglex::RenderTarget& target = PooledRenderTarget(handle);
        ASSERT_NE(target.fbo, 0u);
        EXPECT_EQ(target.width, width);
        EXPECT_EQ(target.height, height);
        EXPECT_EQ(InternalFormat(target.texture), GL_RGBA8);
        target.Clear(0.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_EQ(TopRightColour(handle), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    }
};

TEST_F(RenderTargetPoolTest, TwoHandlesOfOneSizeShareOneTargetUntilBothLetGo) {
    const size_t before = PooledTargetCount();
    PooledTarget* first = nullptr;
    PooledTarget* second = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(first, 40, 24));
    ASSERT_TRUE(AcquirePooledTarget(second, 40, 24));
    EXPECT_EQ(first, second);
    EXPECT_EQ(PooledTargetCount(), before + 1);
    EXPECT_EQ(PooledTargetReferences(first), 2);

    // The every-frame path: asking again for what the handle holds adds nothing.
    ASSERT_TRUE(AcquirePooledTarget(first, 40, 24));
    EXPECT_EQ(PooledTargetReferences(first), 2);

    const ffglex::RenderTarget target = PooledRenderTarget(first);
    ReleasePooledTarget(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(PooledTargetCount(), before + 1);
    EXPECT_EQ(PooledTargetReferences(second), 1);
    ExpectDrawable(second, 40, 24);

    ReleasePooledTarget(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(PooledTargetCount(), before);
    EXPECT_FALSE(glIsFramebuffer(target.fbo));
    EXPECT_FALSE(glIsTexture(target.texture));
    ReleasePooledTarget(second);
    EXPECT_EQ(PooledTargetCount(), before);
}

// The every-frame path: the only holder asking again for its size keeps the very same target.
TEST_F(RenderTargetPoolTest, AskingAgainForTheHeldSizeChangesNothing) {
    const size_t before = PooledTargetCount();
    PooledTarget* handle = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(handle, 40, 24));
    const PooledTarget* held = handle;
    PooledRenderTarget(handle).Clear(0.0f, 0.0f, 1.0f, 1.0f);

    ASSERT_TRUE(AcquirePooledTarget(handle, 40, 24));
    EXPECT_EQ(handle, held);
    EXPECT_EQ(PooledTargetReferences(handle), 1);
    EXPECT_EQ(PooledTargetCount(), before + 1);
    EXPECT_EQ(TopRightColour(handle), (std::array<uint8_t, 4>{0, 0, 255, 255})) << "the target was made anew";
    ReleasePooledTarget(handle);
}

TEST_F(RenderTargetPoolTest, TheSameSizeInTwoContextsGivesTwoTargets) {
    const size_t before = PooledTargetCount();
    PooledTarget* here = nullptr;
    PooledTarget* there = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(here, 32, 16));

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(AcquirePooledTarget(there, 32, 16));
    EXPECT_NE(here, there);
    EXPECT_EQ(PooledTargetCount(), before + 2);
    EXPECT_EQ(PooledTargetReferences(there), 1);
    ExpectDrawable(there, 32, 16);
    ReleasePooledTarget(there);

    UseSharedContext();
    other.reset();
    EXPECT_EQ(PooledTargetReferences(here), 1);
    ExpectDrawable(here, 32, 16);
    ReleasePooledTarget(here);
    EXPECT_EQ(PooledTargetCount(), before);
}

TEST_F(RenderTargetPoolTest, ResizeMovesTheHandleAndDropsTheOldTargetWhenNobodyElseHoldsIt) {
    const size_t before = PooledTargetCount();
    PooledTarget* handle = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(handle, 32, 16));
    const ffglex::RenderTarget old = PooledRenderTarget(handle);

    ASSERT_TRUE(AcquirePooledTarget(handle, 48, 20));
    EXPECT_EQ(PooledTargetCount(), before + 1);
    EXPECT_EQ(PooledTargetReferences(handle), 1);
    EXPECT_EQ(PooledRenderTarget(handle).width, 48);
    ExpectDrawable(handle, 48, 20);
    // The old objects are gone; the driver may already have handed their names to the new target.
    const ffglex::RenderTarget& now = PooledRenderTarget(handle);
    EXPECT_TRUE(now.fbo == old.fbo || !glIsFramebuffer(old.fbo));
    EXPECT_TRUE(now.texture == old.texture || !glIsTexture(old.texture));
    ReleasePooledTarget(handle);
    EXPECT_EQ(PooledTargetCount(), before);
}

TEST_F(RenderTargetPoolTest, ResizeKeepsTheOldTargetForItsOtherHolder) {
    const size_t before = PooledTargetCount();
    PooledTarget* resized = nullptr;
    PooledTarget* staying = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(resized, 32, 16));
    ASSERT_TRUE(AcquirePooledTarget(staying, 32, 16));

    ASSERT_TRUE(AcquirePooledTarget(resized, 48, 20));
    EXPECT_NE(resized, staying);
    EXPECT_EQ(PooledTargetCount(), before + 2);
    EXPECT_EQ(PooledTargetReferences(resized), 1);
    EXPECT_EQ(PooledTargetReferences(staying), 1);
    ExpectDrawable(staying, 32, 16);

    ReleasePooledTarget(resized);
    ReleasePooledTarget(staying);
    EXPECT_EQ(PooledTargetCount(), before);
}

// A size no target can have: the acquisition fails with an empty handle and leaves no entry. A handle
// that held a target lets it go first, so the old target is gone even though no new one was made.
TEST_F(RenderTargetPoolTest, ImpossibleSizeFailsCleanly) {
    const struct {
        int width, height;
    } sizes[] = {{0, 16}, {16, 0}, {-8, 16}, {100000, 16}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const size_t before = PooledTargetCount();
        PooledTarget* fresh = nullptr;
        EXPECT_FALSE(AcquirePooledTarget(fresh, size.width, size.height));
        EXPECT_EQ(fresh, nullptr);
        EXPECT_EQ(PooledTargetCount(), before);

        PooledTarget* resized = nullptr;
        ASSERT_TRUE(AcquirePooledTarget(resized, 24, 16));
        const ffglex::RenderTarget old = PooledRenderTarget(resized);
        EXPECT_FALSE(AcquirePooledTarget(resized, size.width, size.height));
        EXPECT_EQ(resized, nullptr);
        EXPECT_EQ(PooledTargetCount(), before);
        EXPECT_FALSE(glIsFramebuffer(old.fbo));

        // The next acquisition starts afresh.
        ASSERT_TRUE(AcquirePooledTarget(fresh, 24, 16));
        ExpectDrawable(fresh, 24, 16);
        ReleasePooledTarget(fresh);
        EXPECT_EQ(PooledTargetCount(), before);
    }
}

}  // namespace

namespace {

TEST_F(RenderTargetPoolTest, LastReleaseInAnotherContextLeavesThatContextsObjectsAlone) {
    const size_t before = PooledTargetCount();
    PooledTarget* handle = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(handle, 24, 12));
    const ffglex::RenderTarget target = PooledRenderTarget(handle);

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    // The other context's own texture and framebuffer under the pooled target's names.
    std::vector<GLuint> textures, framebuffers;
    while (!glIsTexture(target.texture) && textures.size() < 4096) {
        GLuint name = 0;
        glGenTextures(1, &name);
        ffglex::ScopedTextureThenZero bind(GL_TEXTURE_2D, name);
        textures.push_back(name);
    }
    while (!glIsFramebuffer(target.fbo) && framebuffers.size() < 4096) {
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        ffglex::ScopedFBOBinding bind(name);
        framebuffers.push_back(name);
    }
    ASSERT_TRUE(glIsTexture(target.texture));
    ASSERT_TRUE(glIsFramebuffer(target.fbo));
    ReleasePooledTarget(handle);
    EXPECT_TRUE(glIsTexture(target.texture)) << "the other context's texture was deleted";
    EXPECT_TRUE(glIsFramebuffer(target.fbo)) << "the other context's framebuffer was deleted";
    EXPECT_EQ(PooledTargetCount(), before);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());

    UseSharedContext();
    other.reset();
    // Forgotten in its own context, where it lives until the context ends.
    EXPECT_TRUE(glIsTexture(target.texture));
    GLuint fbo = target.fbo, texture = target.texture;
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

}  // namespace

namespace {

// What one clear of every layer through the set's own framebuffer left in layer k's top-right texel.
std::array<float, 4> LayerTopRight(const PooledTarget* handle, int k) {
    const ffglex::RenderTarget& layer = PooledRenderTarget(handle, k);
    std::array<float, 4> texel{};
    ffglex::ScopedFBOBinding bound(layer.fbo);
    glReadPixels(layer.width - 1, layer.height - 1, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    return texel;
}

// A set of float layers is an entry of its own beside an RGBA8 target of the same size, shared by its
// holders like one, with one framebuffer that draws every layer, at full float precision.
TEST_F(RenderTargetPoolTest, FloatLayerSetsAreSharedEntriesOfTheirOwn) {
    const size_t before = PooledTargetCount();
    PooledTarget* plain = nullptr;
    PooledTarget* first = nullptr;
    PooledTarget* second = nullptr;
    PooledTarget* half = nullptr;
    ASSERT_TRUE(AcquirePooledTarget(plain, 40, 24));
    ASSERT_TRUE(AcquirePooledTarget(first, 40, 24, GL_RGBA32F, 4));
    ASSERT_TRUE(AcquirePooledTarget(second, 40, 24, GL_RGBA32F, 4));
    ASSERT_TRUE(AcquirePooledTarget(half, 40, 24, GL_RGBA16F, 4));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, plain);
    EXPECT_NE(first, half);
    EXPECT_EQ(PooledTargetCount(), before + 3);
    EXPECT_EQ(PooledTargetReferences(first), 2);
    EXPECT_EQ(PooledLayersFramebuffer(plain), 0u);
    // The every-frame path of a set, too.
    ASSERT_TRUE(AcquirePooledTarget(first, 40, 24, GL_RGBA32F, 4));
    EXPECT_EQ(PooledTargetReferences(first), 2);

    std::vector<ffglex::RenderTarget> layers;
    for (int k = 0; k < 4; ++k) {
        layers.push_back(PooledRenderTarget(first, k));
        EXPECT_EQ(InternalFormat(layers[k].texture), GL_RGBA32F) << "layer " << k;
        EXPECT_EQ(layers[k].width, 40);
        EXPECT_EQ(layers[k].height, 24);
    }
    EXPECT_EQ(PooledRenderTarget(first, 4).texture, 0u);
    {
        ffglex::ScopedFBOBinding bound(PooledLayersFramebuffer(first));
        for (GLint k = 0; k < 4; ++k) {
            const GLfloat value[4] = {1.0f + 0x1p-20f, 2.5f * k, -1.0f, 0.25f};
            glClearBufferfv(GL_COLOR, k, value);
        }
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(LayerTopRight(second, k), (std::array<float, 4>{1.0f + 0x1p-20f, 2.5f * k, -1.0f, 0.25f}))
            << "layer " << k;
    }

    ReleasePooledTarget(first);
    EXPECT_TRUE(glIsTexture(layers[0].texture)) << "the other holder keeps the set";
    ReleasePooledTarget(second);
    for (const ffglex::RenderTarget& layer : layers) EXPECT_FALSE(glIsTexture(layer.texture));
    ReleasePooledTarget(half);
    ReleasePooledTarget(plain);
    EXPECT_EQ(PooledTargetCount(), before);
}

TEST_F(RenderTargetPoolTest, ALayerCountNoFramebufferCanDrawFailsCleanly) {
    const size_t before = PooledTargetCount();
    for (const int layers : {0, -1, 9}) {
        PooledTarget* handle = nullptr;
        ASSERT_TRUE(AcquirePooledTarget(handle, 16, 16, GL_RGBA32F, 2));
        EXPECT_FALSE(AcquirePooledTarget(handle, 16, 16, GL_RGBA32F, layers)) << layers;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(PooledTargetCount(), before);
    }
}

}  // namespace

// Textures the driver cannot make. This program defines glTexImage2D itself and exports it, so the
// loaded plug-in's calls (and this program's own) come here first; a test names a size and a format, and
// the driver is then asked for an impossible texture in their place, which it refuses as it would a
// texture there is no memory for: through the proxy with a width of 0, made for real with
// GL_OUT_OF_MEMORY and no image.
#include <dlfcn.h>

#include "ffgl/RenderTarget.h"
#include "tests/support/HostFixture.h"

namespace {

struct Refusal {
    GLsizei width = 0, height = 0;  // 0: every texture is made
    GLint format = 0;
    bool proxyAgrees = false;  // memory that runs out only once the texture is made for real
};
Refusal refusal;

}  // namespace

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels) {
    using Real = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glTexImage2D"));
    const bool refused = width == refusal.width && height == refusal.height && internalFormat == refusal.format &&
                         !(target == GL_PROXY_TEXTURE_2D && refusal.proxyAgrees);
    if (refused) {
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        width = height = largest;
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

namespace {

class FailedAllocation : public GlTest {
protected:
    void TearDown() override {
        refusal = {};
        GlTest::TearDown();
    }
};

// Memory that runs out only once the texture is made, after the proxy agreed: the target is not made,
// its name is gone and the driver's error is taken back, so the host does not meet it.
TEST_F(FailedAllocation, ATargetWhoseMemoryRunsOutLeavesNoErrorPending) {
    for (const bool proxyAgrees : {false, true}) {
        SCOPED_TRACE(proxyAgrees ? "the proxy agrees" : "the proxy refuses");
        refusal = {64, 32, GL_RGBA32F, proxyAgrees};
        const auto before = LiveGlObjects();
        ffglex::RenderTarget target;
        EXPECT_FALSE(target.Create(64, 32, GL_RGBA32F));
        EXPECT_FALSE(target.Exists());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(LiveGlObjects(), before);
        // The driver's own message of the refused allocation, when it made one.
        EXPECT_EQ(TakeDriverErrors().empty(), !proxyAgrees);

        refusal = {};
        ASSERT_TRUE(target.Create(64, 32, GL_RGBA32F)) << "made once the memory is there";
        target.Release();
    }
}

}  // namespace

// A framebuffer over two textures on a real context: one draw fills both, the caller's bindings stay,
// bad attachments fail cleanly, and its name is deleted only in the context that made it.
#include <memory>
#include <string>
#include <vector>

#include "ffgl/MultiTargetFramebuffer.h"
#include "ffgl/RenderTarget.h"
#include "ffgl/Scoped.h"
#include "ffgl/ScreenQuad.h"
#include "ffgl/Shader.h"
#include "host/GlContext.h"
#include "kQuadVS.h"
#include "pipeline/PassKit.h"
#include "tests/support/HostFixture.h"

namespace {

// Draws through framebuffers built over the textures of separate render targets, then reads each
// texture back through its target's own framebuffer. The shader writes a different colour to each
// output, so swapped or missing attachments show. The framebuffer object owns only its GL name,
// not the textures, and the later tests follow that name through failed creation, repeated
// creation and release while another context is current.
constexpr const char* kTwoColoursFS = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
void main() {
    first = vec4(0.25, 0.5, 0.75, 1.0);
    second = vec4(uv.x > 0.5 ? 2.0 : -1.0, 0.125, 0.0, 0.5);
}
)";

// Reads through the target's own framebuffer rather than the shared one, which shows that the draw
// reached the texture itself. glReadPixels counts from the bottom left.
std::array<float, 4> TopRight(const ffglex::RenderTarget& target) {
    std::array<float, 4> texel{};
    ffglex::ScopedFBOBinding bound(target.fbo);
    glReadPixels(target.width - 1, target.height - 1, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    return texel;
}

class MultiTargetFramebufferTest : public GlTest {};

TEST_F(MultiTargetFramebufferTest, OneDrawFillsEveryTextureAndLeavesTheCallersBindings) {
    ffglex::RenderTarget a, b;
    ASSERT_TRUE(a.Create(8, 4, GL_RGBA16F));
    ASSERT_TRUE(b.Create(8, 4, GL_RGBA16F));
    ffglex::MultiTargetFramebuffer both;
    ASSERT_TRUE(both.Create({a.texture, b.texture}));
    ffglex::FFGLShader program;
    ASSERT_TRUE(program.Compile(kQuadVS, kTwoColoursFS));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());

    GLint drawBefore = -1, readBefore = -1;
    // Draw buffers are state of the bound framebuffer, so this reads the caller's setting.
    // Choosing two draw buffers while the wrong framebuffer is bound would change it.
    glGetIntegerv(GL_DRAW_BUFFER, &drawBefore);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBefore);
    qz::RunPassInto(program, both.fbo, 8, 4, {}, quad, [](ffglex::FFGLShader&) {});
    GLint drawAfter = -1, readAfter = -1, framebuffer = -1;
    glGetIntegerv(GL_DRAW_BUFFER, &drawAfter);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readAfter);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(drawAfter, drawBefore) << "the host framebuffer's draw buffer changed";
    EXPECT_EQ(readAfter, readBefore);
    EXPECT_EQ(framebuffer, 0);

    EXPECT_EQ(TopRight(a), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    // The texel lies in the right half, hence 2.0, a value a normalised format would clamp to 1.
    // All these values are exact in half floats, so no tolerance is needed.
    EXPECT_EQ(TopRight(b), (std::array<float, 4>{2.0f, 0.125f, 0.0f, 0.5f}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    both.Release();
    EXPECT_FALSE(both.Exists());
    EXPECT_TRUE(glIsTexture(a.texture)) << "the textures belong to their targets";
    quad.Release();
    program.FreeGLResources();
    a.Release();
    b.Release();
}

TEST_F(MultiTargetFramebufferTest, BadAttachmentsFailAndLeaveNothing) {
    ffglex::RenderTarget a;
    ASSERT_TRUE(a.Create(8, 4, GL_RGBA16F));
    // A texture without an image cannot be drawn into.
    GLuint empty = 0;
    // Generating only reserves a name; the bind below makes it a texture object, still without
    // storage.
    glGenTextures(1, &empty);
    { ffglex::ScopedTextureThenZero bind(GL_TEXTURE_2D, empty); }
    // Counted after both textures exist, so only something left behind by a failed Create can make
    // the later count differ. The empty texture is deleted after that comparison for the same
    // reason.
    const auto before = LiveGlObjects();
    ffglex::MultiTargetFramebuffer none;
    EXPECT_FALSE(none.Create({}));
    ffglex::MultiTargetFramebuffer incomplete;
    EXPECT_FALSE(incomplete.Create({a.texture, empty}));
    EXPECT_FALSE(incomplete.Exists());
    EXPECT_EQ(LiveGlObjects(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteTextures(1, &empty);
    ffglex::MultiTargetFramebuffer twice;
    ASSERT_TRUE(twice.Create({a.texture}));
    const GLuint fbo = twice.fbo;
    // Replacing the name here would leave the first framebuffer with no owner to delete it.
    EXPECT_FALSE(twice.Create({a.texture})) << "an existing framebuffer is not made again";
    EXPECT_EQ(twice.fbo, fbo);
    twice.Release();
    a.Release();
}

TEST_F(MultiTargetFramebufferTest, ReleaseInAnotherContextLeavesThatContextsFramebufferAlone) {
    ffglex::RenderTarget a;
    ASSERT_TRUE(a.Create(8, 4, GL_RGBA16F));
    ffglex::MultiTargetFramebuffer own;
    ASSERT_TRUE(own.Create({a.texture}));
    const GLuint name = own.fbo;

    std::string error;
    std::unique_ptr<qzhost::GlContext> other = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(other) << error;
    std::vector<GLuint> framebuffers;
    // Framebuffer names belong to one context, so the same number can exist in both. Names are
    // made here until one matches: if the name is 3 and this context hands out 1, 2, 3, the third
    // pass ends the loop. The bind matters, as glIsFramebuffer is false for a name never bound.
    while (!glIsFramebuffer(name) && framebuffers.size() < 4096) {
        GLuint made = 0;
        glGenFramebuffers(1, &made);
        ffglex::ScopedFBOBinding bind(made);
        framebuffers.push_back(made);
    }
    // Without a matching name, the release below would have nothing to delete by mistake and would
    // prove nothing.
    ASSERT_TRUE(glIsFramebuffer(name));
    own.Release();
    EXPECT_FALSE(own.Exists());
    EXPECT_TRUE(glIsFramebuffer(name)) << "the other context's framebuffer was deleted";
    glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());

    // The first context has to be current again before the other is destroyed, because the checks
    // and deletions below act on its objects.
    GlTest::SetUp();
    other.reset();
    EXPECT_TRUE(glIsFramebuffer(name)) << "forgotten in its own context, not deleted";
    // The released object no longer knows this name, so the test deletes it by hand.
    glDeleteFramebuffers(1, &name);
    a.Release();
}

}  // namespace

// Textures the driver cannot make. This program defines glTexImage2D itself and exports it, so the
// loaded plug-in's calls (and this program's own) come here first; a test names a size and a format, and
// the driver is then asked for an impossible texture in their place, which it refuses as it would a
// texture there is no memory for: through the proxy with a width of 0, made for real with
// GL_OUT_OF_MEMORY and no image.
#include <dlfcn.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "ffgl/RenderTarget.h"
#include "tests/diagnostics/CandidateFolders.h"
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

class FailedAllocation : public HostFixture {
protected:
    void TearDown() override {
        refusal = {};
        HostFixture::TearDown();
    }
};

// A white square on opaque black, moving right: a body keyed by luma that sheds pieces.
qzhost::Image MovingSquare(int n) {
    qzhost::Image picture = qzhost::Image::Filled(160, 90, {0, 0, 0, 255});
    for (int y = 30; y < 60; ++y) {
        for (int x = 20 + 5 * n; x < 50 + 5 * n; ++x) std::fill_n(picture.Pixel(x, y), 3, uint8_t{255});
    }
    return picture;
}

std::vector<std::string> Notes() {
    static const std::regex kNote(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qor Zentrelle       160x90    scale 100%  )"
                                  R"(debris skipped: its layers could not be made)");
    std::vector<std::string> notes;
    for (const std::string& line : diagtest::LogLines(diagtest::Candidate(0))) {
        if (line.find("debris") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, kNote)) << line;
        notes.push_back(line);
    }
    return notes;
}

// While the driver cannot make the debris layers, the frame is the effect without debris, no call leaves
// an error behind (nor takes one the host left), and the log says so once; once they can be made the
// pieces show again.
TEST_F(FailedAllocation, LayersTheDriverRefusesSkipDebrisForTheFrameAndAreLoggedOnce) {
    diagtest::PutMarker(0);
    UseHostTarget(160, 90);
    const auto keyed = [&](float debris) {
        void* instance = Instantiate(160, 90);
        SetParam(instance, Param("Hue_Speed"), 0.0f);
        SetParam(instance, Param("Scope"), 1.0f);
        SetParam(instance, Param("Mask_Source"), 1.0f);
        SetParam(instance, Param("Material"), 9.0f);  // Sparks
        SetParam(instance, Param("Debris"), debris);
        return instance;
    };
    void* withDebris = keyed(1.0f);
    void* without = keyed(0.0f);
    const auto frame = [&](void* instance, int n) {
        EXPECT_EQ(Plugin().SetTime(instance, n / 60.0), ffabi::kSuccess);
        const auto input = qzhost::HostTexture::FromImage(MovingSquare(n));
        EXPECT_EQ(ProcessFrame(instance, input), ffabi::kSuccess) << "frame " << n;
        return HostTarget()->Read();
    };

    refusal = {160, 90, GL_RGBA32F};
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(frame(withDebris, n).rgba, frame(without, n).rgba) << "frame " << n;
    }
    EXPECT_EQ(Notes().size(), 1u);
    {
        // A host that left an error of its own: it is still there after the frame.
        glEnable(0x7FFF);
        const auto input = qzhost::HostTexture::FromImage(MovingSquare(12));
        qzhost::ScopedHostTarget bound(*HostTarget());
        qzhost::FrameInput record(*HostTarget(), {input.Record()});
        EXPECT_EQ(Library().Call(ffabi::kProcessOpenGL, record.Mixed(), withDebris).number, ffabi::kSuccess);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
        TakeDriverErrors();
    }

    refusal = {};
    bool shown = false;
    for (int n = 13; n < 20; ++n) shown = shown || frame(withDebris, n).rgba != frame(without, n).rgba;
    EXPECT_TRUE(shown) << "the pieces show once the layers can be made";
    EXPECT_EQ(Notes().size(), 1u);
    diagtest::RemoveMarker(0);
}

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

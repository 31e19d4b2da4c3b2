// The kit's shader object on a real context: programs are shared per context and source, live until
// their last user lets go, and a compile that fails says why and leaves nothing behind.
#include <memory>
#include <string>
#include <vector>

#include "ffgl/ProgramCache.h"
#include "ffgl/Shader.h"
#include "host/GlContext.h"
#include "kCopyFS.h"
#include "kQuadVS.h"
#include "platform/Platform.h"
#include "tests/support/HostFixture.h"

namespace {

using ffglex::FFGLShader;
using ffglex::ProgramCache::EntryCount;

// Every test compiles sources of its own, so entries other tests left in the process-wide cache
// never answer its lookups.
std::string Fragment(const std::string& tag) { return std::string(kCopyFS) + "// " + tag + "\n"; }

const std::string kVertex = kQuadVS;

class ProgramCacheTest : public GlTest {
protected:
    // GlTest's set-up makes the shared context current again.
    void UseSharedContext() { GlTest::SetUp(); }

    // A second context, current on return.
    std::unique_ptr<qzhost::GlContext> OtherContext() {
        std::string error;
        auto context = qzhost::GlContext::Create(&error);
        EXPECT_TRUE(context) << error;
        return context;
    }

    // Compiles and reports what went to standard output. The driver's own messages about a broken
    // source are expected here and dropped.
    static bool CompileCapturing(FFGLShader& shader, const std::string& vertex, const std::string& geometry,
                                 const std::string& fragment, std::string* output) {
        testing::internal::CaptureStdout();
        const bool ok = shader.Compile(vertex, geometry, fragment);
        *output = testing::internal::GetCapturedStdout();
        TakeDriverErrors();
        return ok;
    }
};

TEST_F(ProgramCacheTest, IdenticalSourcesInOneContextShareOneProgramUntilTheLastRelease) {
    const size_t before = EntryCount();
    const std::string fragment = Fragment("share");
    FFGLShader first, second;
    ASSERT_TRUE(first.Compile(kVertex, fragment));
    EXPECT_EQ(EntryCount(), before + 1);
    ASSERT_TRUE(second.Compile(kVertex, fragment));
    EXPECT_EQ(EntryCount(), before + 1);
    const GLuint program = first.GetGLID();
    EXPECT_EQ(second.GetGLID(), program);

    first.FreeGLResources();
    EXPECT_EQ(first.GetGLID(), 0u);
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(EntryCount(), before + 1);

    second.FreeGLResources();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(EntryCount(), before);
    second.FreeGLResources();
    EXPECT_EQ(EntryCount(), before);
}

TEST_F(ProgramCacheTest, EachContextGetsItsOwnProgram) {
    const size_t before = EntryCount();
    const std::string fragment = Fragment("contexts");
    FFGLShader here, there;
    ASSERT_TRUE(here.Compile(kVertex, fragment));

    const GLuint program = here.GetGLID();

    std::unique_ptr<qzhost::GlContext> other = OtherContext();
    ASSERT_TRUE(other);
    // Names are per context: the other context's program of the same name belongs to someone else.
    std::vector<GLuint> othersPrograms;
    while (!glIsProgram(program) && othersPrograms.size() < 4096) othersPrograms.push_back(glCreateProgram());
    ASSERT_TRUE(glIsProgram(program));
    ASSERT_TRUE(there.Compile(kVertex, fragment));
    EXPECT_EQ(EntryCount(), before + 2);
    EXPECT_NE(there.GetGLID(), program);
    EXPECT_TRUE(glIsProgram(there.GetGLID()));
    there.FreeGLResources();
    EXPECT_EQ(EntryCount(), before + 1);
    for (GLuint name : othersPrograms) glDeleteProgram(name);

    UseSharedContext();
    other.reset();
    EXPECT_TRUE(glIsProgram(program));
    here.FreeGLResources();
    EXPECT_EQ(EntryCount(), before);
}

TEST_F(ProgramCacheTest, ProgramDeletedBehindTheCachesBackIsCompiledAnew) {
    const size_t before = EntryCount();
    const std::string fragment = Fragment("lost");
    FFGLShader stale, fresh;
    ASSERT_TRUE(stale.Compile(kVertex, fragment));
    glDeleteProgram(stale.GetGLID());

    ASSERT_TRUE(fresh.Compile(kVertex, fragment));
    const GLuint program = fresh.GetGLID();
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(EntryCount(), before + 2) << "the stale entry stays listed until its holder lets go";

    stale.FreeGLResources();
    EXPECT_EQ(EntryCount(), before + 1);
    EXPECT_TRUE(glIsProgram(program)) << "letting go of the lost program must not take the new one";
    fresh.FreeGLResources();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(EntryCount(), before);
}

// A shader object that moves to another program must not set uniforms at the old one's locations.
TEST_F(ProgramCacheTest, UniformLocationsFollowTheProgramTheObjectHolds) {
    const std::string withGain = "#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform float gain;\n"
                                 "void main() { fragColor = vec4(uv, gain, 1.0); } // gain\n";
    const std::string withoutGain = Fragment("no gain");
    FFGLShader holder, shader;
    ASSERT_TRUE(holder.Compile(kVertex, withoutGain));
    ASSERT_TRUE(shader.Compile(kVertex, withGain));
    EXPECT_GE(shader.Location("gain"), 0);

    ASSERT_TRUE(shader.Compile(kVertex, withoutGain));  // from the cache
    EXPECT_EQ(shader.Location("gain"), -1);
    holder.FreeGLResources();
    shader.FreeGLResources();

    ASSERT_TRUE(shader.Compile(kVertex, withGain));
    EXPECT_GE(shader.Location("gain"), 0);
    ASSERT_TRUE(shader.Compile(kVertex, withoutGain));  // compiled afresh
    EXPECT_EQ(shader.Location("gain"), -1);
    shader.FreeGLResources();
}

struct BrokenStage {
    const char* what;
    std::string vertex, geometry, fragment;
    const char* prefix;
};

// A stage that does not compile: the driver's log follows the stage's prefix on standard output, the
// object's previous program is let go and no entry is added.
TEST_F(ProgramCacheTest, CompileFailureReportsTheStageAndAddsNoEntry) {
    const std::string goodFragment = Fragment("broken stages");
    const std::string badVertex = "#version 410 core\nvoid main() { gl_Position = undeclaredThing; }\n";
    const std::string badGeometry = "#version 410 core\nlayout(triangles) in;\nvoid main() { oops }\n";
    const std::string badFragment = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = 1.0 + ; }\n";
    const BrokenStage cases[] = {
        {"vertex", badVertex, "", goodFragment, "Vertex Shader error: "},
        {"geometry", kVertex, badGeometry, goodFragment, "Geometry Shader error: "},
        {"fragment", kVertex, "", badFragment, "Fragment Shader error: "},
    };
    for (const BrokenStage& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = EntryCount();
        FFGLShader shader;
        ASSERT_TRUE(shader.Compile(kVertex, Fragment(std::string("held before ") + c.what)));
        const GLuint held = shader.GetGLID();

        std::string output;
        EXPECT_FALSE(CompileCapturing(shader, c.vertex, c.geometry, c.fragment, &output));
        EXPECT_EQ(output.rfind(c.prefix, 0), 0u) << output;
        EXPECT_NE(output.find("error", std::string(c.prefix).size()), std::string::npos) << output;
        EXPECT_EQ(shader.GetGLID(), 0u);
        EXPECT_FALSE(glIsProgram(held));
        EXPECT_EQ(EntryCount(), before);
    }
}

TEST_F(ProgramCacheTest, LongLogIsCutAt1023Characters) {
    const std::string name(3000, 'q');
    const std::string badFragment = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = " + name + "; }\n";
    FFGLShader shader;
    std::string output;
    EXPECT_FALSE(CompileCapturing(shader, kVertex, "", badFragment, &output));
    const std::string prefix = "Fragment Shader error: ";
    ASSERT_EQ(output.rfind(prefix, 0), 0u);
    EXPECT_EQ(output.size(), prefix.size() + 1023 + 1) << "prefix, 1023 characters of log, line break";
    EXPECT_EQ(output.back(), '\n');
}

TEST_F(ProgramCacheTest, LinkFailureAddsNoEntry) {
    // Each stage compiles, but the fragment stage reads uv as another type than the vertex stage writes.
    const std::string unmatched = "#version 410 core\nin vec3 uv;\nout vec4 fragColor;\n"
                                  "void main() { fragColor = vec4(uv, 1.0); }\n";
    const size_t before = EntryCount();
    FFGLShader shader;
    std::string output;
    EXPECT_FALSE(CompileCapturing(shader, kVertex, "", unmatched, &output));
    EXPECT_NE(output.find("uv"), std::string::npos) << output;
    EXPECT_EQ(shader.GetGLID(), 0u);
    EXPECT_EQ(EntryCount(), before);
}

// Missing text is refused before anything else happens: the program the object holds stays.
TEST_F(ProgramCacheTest, EmptyTextFailsAtOnceAndKeepsTheHeldProgram) {
    const std::string fragment = Fragment("empty text");
    const struct {
        const char* what;
        std::string vertex, fragment;
    } cases[] = {{"no vertex text", "", fragment}, {"no fragment text", kVertex, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FFGLShader shader;
        ASSERT_TRUE(shader.Compile(kVertex, fragment));
        const GLuint held = shader.GetGLID();
        const size_t before = EntryCount();

        std::string output;
        EXPECT_FALSE(CompileCapturing(shader, c.vertex, "", c.fragment, &output));
        EXPECT_EQ(output, "");
        EXPECT_EQ(shader.GetGLID(), held);
        EXPECT_TRUE(glIsProgram(held));
        EXPECT_EQ(EntryCount(), before);
        shader.FreeGLResources();
    }
}

}  // namespace

namespace {

// Makes programs in the current context until one carries the given name; returns them all.
std::vector<GLuint> ProgramsUpTo(GLuint name) {
    std::vector<GLuint> made;
    while (!glIsProgram(name) && made.size() < 4096) made.push_back(glCreateProgram());
    return made;
}

TEST_F(ProgramCacheTest, LastReleaseInAnotherContextLeavesThatContextsProgramAlone) {
    const size_t before = EntryCount();
    FFGLShader shader;
    ASSERT_TRUE(shader.Compile(kVertex, Fragment("released elsewhere")));
    const GLuint program = shader.GetGLID();

    std::unique_ptr<qzhost::GlContext> other = OtherContext();
    ASSERT_TRUE(other);
    const std::vector<GLuint> othersPrograms = ProgramsUpTo(program);
    ASSERT_TRUE(glIsProgram(program));
    shader.FreeGLResources();
    EXPECT_TRUE(glIsProgram(program)) << "the other context's program of the same name was deleted";
    EXPECT_EQ(EntryCount(), before);
    for (GLuint name : othersPrograms) glDeleteProgram(name);

    UseSharedContext();
    other.reset();
    // Forgotten, not deleted: in its own context the program is left to the context's end.
    EXPECT_TRUE(glIsProgram(program));
    glDeleteProgram(program);
}

TEST_F(ProgramCacheTest, NameNowHoldingAnotherProgramIsNeverHandedOut) {
    // A context recreated under the same handle starts its names again: the cache's entry names a
    // program that is now someone else's. Simulated with a fresh context asked for under the old key.
    const std::string fragment = Fragment("recreated");
    FFGLShader shader;
    ASSERT_TRUE(shader.Compile(kVertex, fragment));
    void* oldContext = platform::CurrentGlContext();
    const GLuint program = shader.GetGLID();

    std::unique_ptr<qzhost::GlContext> recreated = OtherContext();
    ASSERT_TRUE(recreated);
    const std::vector<GLuint> foreign = ProgramsUpTo(program);
    ASSERT_TRUE(glIsProgram(program));
    const std::string key = ffglex::ProgramCache::MakeKey(kVertex, "", fragment);
    EXPECT_EQ(ffglex::ProgramCache::Acquire(oldContext, key), nullptr);
    for (GLuint name : foreign) glDeleteProgram(name);

    UseSharedContext();
    recreated.reset();
    // The retired entry still lets go without deleting anything.
    shader.FreeGLResources();
    EXPECT_TRUE(glIsProgram(program));
    glDeleteProgram(program);
}

}  // namespace

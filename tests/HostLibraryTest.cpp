// The headless host's own pieces, on a real context and without the plug-in: the context-contract
// check, texture upload and read-back, pictures on disk, and loading a file that is no plug-in.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "ffgl/Shader.h"
#include "tests/support/HostFixture.h"

namespace {

// GL objects a case creates, deleted when the case ends.
struct Objects {
    // Names made through the methods below, kept by kind because each kind has its own delete
    // call. An unused kind leaves an empty vector, and a delete call with a count of 0 does
    // nothing.
    std::vector<GLuint> textures, buffers, vertexArrays, samplers, framebuffers, programs;

    GLuint Texture() { return Gen(glGenTextures, textures); }
    GLuint Buffer() { return Gen(glGenBuffers, buffers); }
    GLuint VertexArray() { return Gen(glGenVertexArrays, vertexArrays); }
    GLuint Sampler() { return Gen(glGenSamplers, samplers); }
    GLuint Framebuffer() { return Gen(glGenFramebuffers, framebuffers); }
    GLuint Program();

    // In ReportsEachStateLeftBehind this runs at the end of each loop pass, after the restore has
    // been checked. Deleting a bound texture or buffer unbinds it, so an earlier delete could hide
    // a binding that the restore missed.
    ~Objects() {
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
        glDeleteVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.data());
        glDeleteSamplers(GLsizei(samplers.size()), samplers.data());
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        for (GLuint program : programs) glDeleteProgram(program);
    }

private:
    // Reserves one name and records it for deletion. The first bind fixes a texture's target, so a
    // name must not be reused for another target; each texture case therefore asks for a fresh
    // one.
    static GLuint Gen(void(GLAPIENTRY* gen)(GLsizei, GLuint*), std::vector<GLuint>& into) {
        GLuint name = 0;
        gen(1, &name);
        into.push_back(name);
        return name;
    }
};

// A minimal program that nothing is drawn with. It still has to link, because glUseProgram refuses
// an unlinked program and would leave no state to report.
GLuint Objects::Program() {
    static const char* kVertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    static const char* kFragment = "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    const GLuint program = ffglex::LinkProgram(kVertex, "", kFragment);
    programs.push_back(program);
    return program;
}

std::string Str(GLuint name) { return std::to_string(name); }

GLint MaxTextureUnits() {
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    return units;
}

std::string DefaultViewport() {
    const auto& v = GlTest::DefaultState().viewport;
    return "(" + Str(v[0]) + ", " + Str(v[1]) + ", " + Str(v[2]) + ", " + Str(v[3]) + ")";
}

// One state a careless plug-in might leave behind, and the line the check must report for it.
struct LeftState {
    const char* what;
    // Sets the state and returns the expected line. The text is built at run time because object
    // names and the unit limit are known only with a context.
    std::function<std::string(Objects&)> leave;
};

// Building the table calls no GL; the lambdas run inside the test, where a context exists. Each
// one must cause exactly one deviation, so any helper state it changes has to be put back.
const LeftState kLeftStates[] = {
    {"texture on unit 3",
     [](Objects& o) {
         const GLuint t = o.Texture();
         glActiveTexture(GL_TEXTURE3);
         glBindTexture(GL_TEXTURE_2D, t);
         // Without the return to unit 0 the check would report the active unit as a second
         // deviation.
         glActiveTexture(GL_TEXTURE0);
         return "texture unit 3: GL_TEXTURE_2D bound to " + Str(t);
     }},
    {"array texture on the last unit",
     [](Objects& o) {
         const GLuint t = o.Texture();
         // Units count from 0, so with a limit of 192 the last is 191. Using it shows that the
         // check reaches the end of the range, and the array texture that it looks beyond
         // GL_TEXTURE_2D.
         const GLint last = MaxTextureUnits() - 1;
         glActiveTexture(GL_TEXTURE0 + last);
         glBindTexture(GL_TEXTURE_2D_ARRAY, t);
         glActiveTexture(GL_TEXTURE0);
         return "texture unit " + Str(last) + ": GL_TEXTURE_2D_ARRAY bound to " + Str(t);
     }},
    {"rectangle texture",
     [](Objects& o) {
         const GLuint t = o.Texture();
         glBindTexture(GL_TEXTURE_RECTANGLE, t);
         return "texture unit 0: GL_TEXTURE_RECTANGLE bound to " + Str(t);
     }},
    {"multisample texture",
     [](Objects& o) {
         const GLuint t = o.Texture();
         glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, t);
         return "texture unit 0: GL_TEXTURE_2D_MULTISAMPLE bound to " + Str(t);
     }},
    {"sampler on unit 1",
     [](Objects& o) {
         const GLuint s = o.Sampler();
         glBindSampler(1, s);
         return "texture unit 1: sampler " + Str(s) + " bound";
     }},
    {"active texture unit",
     [](Objects&) {
         glActiveTexture(GL_TEXTURE2);
         return std::string("active texture unit 2, expected 0");
     }},
    {"program",
     [](Objects& o) {
         const GLuint p = o.Program();
         glUseProgram(p);
         return "program " + Str(p) + " in use";
     }},
    {"vertex array",
     [](Objects& o) {
         const GLuint v = o.VertexArray();
         glBindVertexArray(v);
         return "vertex array " + Str(v) + " bound";
     }},
    {"array buffer",
     [](Objects& o) {
         const GLuint b = o.Buffer();
         glBindBuffer(GL_ARRAY_BUFFER, b);
         return "GL_ARRAY_BUFFER bound to " + Str(b);
     }},
    {"element-array buffer without a vertex array",
     [](Objects& o) {
         const GLuint b = o.Buffer();
         // This binding belongs to the current vertex array, so it is made with none bound and the
         // check has to find it there.
         glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
         return "GL_ELEMENT_ARRAY_BUFFER bound to " + Str(b);
     }},
    {"uniform buffer",
     [](Objects& o) {
         const GLuint b = o.Buffer();
         glBindBuffer(GL_UNIFORM_BUFFER, b);
         return "GL_UNIFORM_BUFFER bound to " + Str(b);
     }},
    {"pixel unpack buffer",
     [](Objects& o) {
         const GLuint b = o.Buffer();
         // While such a buffer is bound, texture uploads read their data pointer as an offset into
         // it, so a host's next upload would go wrong.
         glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b);
         return "GL_PIXEL_UNPACK_BUFFER bound to " + Str(b);
     }},
    {"copy-write buffer",
     [](Objects& o) {
         const GLuint b = o.Buffer();
         glBindBuffer(GL_COPY_WRITE_BUFFER, b);
         return "GL_COPY_WRITE_BUFFER bound to " + Str(b);
     }},
    {"blending",
     [](Objects&) {
         glEnable(GL_BLEND);
         return std::string("blending enabled");
     }},
    {"blending on a second draw buffer",
     [](Objects&) {
         // Buffer 0 stays disabled. glIsEnabled(GL_BLEND) looks at buffer 0 alone, so finding this
         // takes a query per buffer.
         glEnablei(GL_BLEND, 1);
         return std::string("draw buffer 1: blending enabled");
     }},
    {"blend equation",
     [](Objects&) {
         // The colour equation keeps its default GL_FUNC_ADD, so only the alpha half may be
         // reported.
         glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
         return std::string("blend equation alpha GL_MAX, expected GL_FUNC_ADD");
     }},
    {"blend factor",
     [](Objects&) {
         // The order is source rgb, destination rgb, source alpha, destination alpha. Only the
         // second differs from the defaults GL_ONE and GL_ZERO.
         glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
         return std::string("blend destination rgb GL_ONE_MINUS_SRC_ALPHA, expected GL_ZERO");
     }},
    {"face culling",
     [](Objects&) {
         glEnable(GL_CULL_FACE);
         return std::string("face culling enabled, expected disabled");
     }},
    {"front face",
     [](Objects&) {
         glFrontFace(GL_CW);
         return std::string("front face GL_CW, expected GL_CCW");
     }},
    {"polygon mode",
     [](Objects&) {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         return std::string("polygon mode GL_LINE, expected GL_FILL");
     }},
    {"depth test",
     [](Objects&) {
         glEnable(GL_DEPTH_TEST);
         return std::string("depth test enabled, expected disabled");
     }},
    {"scissor test",
     [](Objects&) {
         glEnable(GL_SCISSOR_TEST);
         return std::string("scissor test enabled, expected disabled");
     }},
    {"scissor box",
     [](Objects&) {
         // The box counts as a deviation though the scissor test itself stays off. The default
         // state must hold a box, since it is dereferenced here.
         glScissor(1, 2, 3, 4);
         const auto& box = *GlTest::DefaultState().scissorBox;
         return "scissor box (1, 2, 3, 4), expected (" + Str(box[0]) + ", " + Str(box[1]) + ", " + Str(box[2]) +
                ", " + Str(box[3]) + ")";
     }},
    {"draw framebuffer",
     [](Objects& o) {
         const GLuint f = o.Framebuffer();
         // Binding to GL_FRAMEBUFFER instead would change the read binding too and add a second
         // line.
         glBindFramebuffer(GL_DRAW_FRAMEBUFFER, f);
         return "draw framebuffer " + Str(f) + ", expected 0";
     }},
    {"viewport",
     [](Objects&) {
         glViewport(1, 2, 3, 4);
         return "viewport (1, 2, 3, 4), expected " + DefaultViewport();
     }},
};

class HostContractTest : public GlTest {};

TEST_F(HostContractTest, FreshContextHasNoDeviations) {
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
}

// Each state alone gives exactly its own line, and the restore brings the context back to clean.
TEST_F(HostContractTest, ReportsEachStateLeftBehind) {
    for (const LeftState& left : kLeftStates) {
        SCOPED_TRACE(left.what);
        Objects objects;
        const std::string expected = left.leave(objects);
        EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{expected});
        qzhost::RestoreHostContract(DefaultState());
        EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
        // Neither the case, the check nor the restore may raise a GL error of its own.
        EXPECT_EQ(TakeDriverErrors(), std::vector<std::string>{});
    }
}

TEST_F(HostContractTest, ReportsPendingErrorsOnceWithTheDriversMessage) {
    // The unit is far out of range, so the call fails and the active unit stays 0; the error is
    // then the only line.
    glActiveTexture(GL_TEXTURE0 + 100000);
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{"GL error GL_INVALID_ENUM"});
    // The first check took the error flag out of the context, so the second finds nothing. The
    // driver's message is kept apart from the flag and is still there to take.
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
    EXPECT_EQ(TakeDriverErrors().size(), 1u);
}

TEST_F(HostContractTest, HostTargetAndSwitchesAreJudgedAgainstTheExpectation) {
    qzhost::HostFramebuffer target(16, 8);
    const std::string name = Str(target.Name());
    {
        // The inner block ends this binding before the last check and before the target is
        // destroyed.
        qzhost::ScopedHostTarget bound(target);
        qzhost::ContractExpectation expected = qzhost::ContractExpectation::For(target);
        expected.depthTest = true;
        glEnable(GL_DEPTH_TEST);
        EXPECT_EQ(qzhost::CheckHostContract(expected), std::vector<std::string>{});
        glDisable(GL_DEPTH_TEST);
        EXPECT_EQ(qzhost::CheckHostContract(expected),
                  std::vector<std::string>{"depth test disabled, expected enabled"});
        // Judged against the default state, the bound target differs in both framebuffer bindings
        // and the viewport. The depth test is off again by now, so it adds no line.
        EXPECT_EQ(qzhost::CheckHostContract(DefaultState()),
                  (std::vector<std::string>{"draw framebuffer " + name + ", expected 0",
                                            "read framebuffer " + name + ", expected 0",
                                            "viewport (0, 0, 16, 8), expected " + DefaultViewport()}));
    }
    EXPECT_EQ(qzhost::CheckHostContract(DefaultState()), std::vector<std::string>{});
}

class HostGlTest : public GlTest {};

// Copies a whole texture into a framebuffer of the same size, so it can be read back without binding.
void CopyInto(const ffabi::TextureRecord& texture, const qzhost::HostFramebuffer& target) {
    glCopyImageSubData(texture.handle, GL_TEXTURE_2D, 0, 0, 0, 0, target.ColourTexture(), GL_TEXTURE_2D, 0, 0, 0, 0,
                       GLsizei(texture.hardwareWidth), GLsizei(texture.hardwareHeight), 1);
}

TEST_F(HostGlTest, PictureSitsAtTheBottomLeftOfALargerHardwareTexture) {
    qzhost::Image picture = qzhost::Image::Filled(3, 2, {0, 0, 0, 255});
    // Red runs 10, 20, 30 in the bottom row and 110, 120, 130 in the top one, so a flipped or
    // shifted picture cannot match.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.Pixel(x, y)[0] = uint8_t(10 + 10 * x + 100 * y);
    const qzhost::HostTexture texture = qzhost::HostTexture::FromImage(picture, 8, 4);
    const ffabi::TextureRecord& record = texture.Record();
    EXPECT_EQ(record.width, 3u);
    EXPECT_EQ(record.height, 2u);
    EXPECT_EQ(record.hardwareWidth, 8u);
    EXPECT_EQ(record.hardwareHeight, 4u);
    EXPECT_EQ(record.handle, texture.Name());

    qzhost::HostFramebuffer target(8, 4);
    CopyInto(record, target);
    const qzhost::Image back = target.Read();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE("pixel " + Str(x) + "," + Str(y));
            const bool inside = x < 3 && y < 2;
            const std::array<uint8_t, 4> expected = inside ? picture.At(x, y) : std::array<uint8_t, 4>{0, 0, 0, 0};
            EXPECT_EQ(back.At(x, y), expected);
        }
}

TEST_F(HostGlTest, FloatPictureKeepsItsValues) {
    // The values -1.5 and 7.0 lie outside 0 to 1 and would show any clamping. All the values used
    // are exact in binary, so they can be compared for equality.
    qzhost::FloatImage picture = qzhost::FloatImage::Filled(2, 2, {0.25f, -1.5f, 7.0f, 1.0f});
    picture.Pixel(1, 1)[0] = 0.125f;
    const qzhost::HostTexture texture = qzhost::HostTexture::FromFloats(picture, GL_RGBA32F, 4, 2);
    qzhost::HostFramebuffer target(4, 2, GL_RGBA32F);
    CopyInto(texture.Record(), target);
    const qzhost::FloatImage back = target.ReadFloats();
    EXPECT_EQ(back.At(0, 0), (std::array<float, 4>{0.25f, -1.5f, 7.0f, 1.0f}));
    EXPECT_EQ(back.At(1, 1), (std::array<float, 4>{0.125f, -1.5f, 7.0f, 1.0f}));
    EXPECT_EQ(back.At(3, 1), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(HostGlTest, ClearedFramebufferReadsBackAsBytesAndFloats) {
    qzhost::HostFramebuffer target(5, 3);
    // Read before any Clear, so a new target has to start at zero.
    EXPECT_EQ(target.Read().At(4, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    target.Clear(1.0f, 0.0f, 0.5f, 1.0f);
    // 0.5 x 255 is 127.5, stored as 128; read back as a float that is about 0.502, which is why
    // the next check allows 1/255.
    EXPECT_EQ(target.Read().At(4, 2), (std::array<uint8_t, 4>{255, 0, 128, 255}));
    EXPECT_NEAR(target.ReadFloats().At(0, 0)[2], 0.5f, 1.0f / 255.0f);
}

TEST(HostImageTest, PngKeepsPixelsAndOrientation) {
    // Opposite corners and different channels are marked, so a mirrored axis or a swapped channel
    // changes the result.
    qzhost::Image picture = qzhost::Image::Filled(2, 3, {0, 0, 0, 255});
    picture.Pixel(0, 0)[0] = 200;  // bottom-left
    picture.Pixel(1, 2)[1] = 100;  // top-right
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qz-host-test-" + std::to_string(::getpid()) + ".png")).string();
    std::string error;
    ASSERT_TRUE(qzhost::WritePng(path, picture, &error)) << error;
    const std::optional<qzhost::Image> back = qzhost::ReadImage(path, &error);
    // Removed before the assertion, so a failed read leaves no file behind, and the read further
    // down meets a missing file.
    std::filesystem::remove(path);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 2);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->rgba, picture.rgba);

    EXPECT_FALSE(qzhost::ReadImage(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

TEST(PluginLibraryTest, NamesWhatIsWrongWithAFileThatIsNoPlugin) {
    std::string error;
    EXPECT_EQ(qzhost::PluginLibrary::Load("/nonexistent/Qor_Zentrelle.so", &error), nullptr);
    EXPECT_NE(error.find("cannot load plug-in /nonexistent/Qor_Zentrelle.so"), std::string::npos) << error;

    // A real shared library that exports neither entry point.
    Dl_info egl{};
    // dladdr gives the path of the loaded library that holds eglGetDisplay and returns 0 on
    // failure.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&eglGetDisplay), &egl), 0);
    EXPECT_EQ(qzhost::PluginLibrary::Load(egl.dli_fname, &error), nullptr);
    EXPECT_EQ(error, std::string("plug-in ") + egl.dli_fname + " does not export plugMain");
}

}  // namespace

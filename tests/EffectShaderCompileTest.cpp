// The assembled Zentrelle program must compile and link on a real context for every wrapper
// variant, and each #if section must bring in exactly the inputs it reads.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ffgl/Plugin.h"
#include "ffgl/Shader.h"
#include "framework/CommonLibrary.h"
#include "framework/ShaderAssembly.h"
#include "host/GlContext.h"
#include "kZentrelleFS.h"

namespace {

// Zentrelle's parameters as SetupEffect lays them out, adjusted to the switches: Studio_3D exists
// only for make3D, and the framework's own Motion_Mode and Motion only for the motion reveal.
std::string ParameterUniforms(const qz::ShaderSwitches& sw) {
    std::vector<std::string> names = {"Hue_Speed", "Thickness",   "Glow",         "Split",     "Trail",
                                      "Dim",       "Motion_Sens", "Motion_Decay", "Volume_3D", "Mix"};
    if (sw.motionReveal) names.insert(names.end(), {"Motion_Mode", "Motion"});
    if (sw.make3D) names.push_back("Studio_3D");
    names.insert(names.end(), {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope",
                               "Mask_Source", "Luma_Key", "Render_Scale"});
    std::string text;
    for (const std::string& name : names) text += "uniform float " + name + ";\n";
    return text;
}

// What the kit hands the driver: its header, the parameter uniforms, then the assembled text.
std::string FragmentSource(const std::string& effectText, const qz::ShaderSwitches& sw) {
    return ffglqs::Plugin::HeaderText() + ParameterUniforms(sw) +
           qz::BuildMainText(effectText, sw, qz::CommonLibraryText());
}

// Owns one linked program; empty with the driver's log when compiling or linking failed.
class Program {
public:
    Program(const std::string& vertex, const std::string& fragment)
        : id_(ffglex::LinkProgram(vertex, "", fragment, &log_)) {}
    ~Program() { glDeleteProgram(id_); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Linked() const { return id_ != 0; }
    const std::string& Log() const { return log_; }
    bool HasUniform(const char* name) const { return glGetUniformLocation(id_, name) >= 0; }

private:
    std::string log_;
    GLuint id_ = 0;
};

class EffectShaderCompile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { context_ = qzhost::GlContext::Create(&contextError_); }
    static void TearDownTestSuite() { context_.reset(); }
    void SetUp() override { ASSERT_NE(context_, nullptr) << contextError_; }

    static std::unique_ptr<qzhost::GlContext> context_;
    static std::string contextError_;
};

std::unique_ptr<qzhost::GlContext> EffectShaderCompile::context_;
std::string EffectShaderCompile::contextError_;

TEST_F(EffectShaderCompile, EveryWrapperVariantLinksWithExactlyItsInputs) {
    using qz::InertiaPath;
    for (int bits = 0; bits < 16; ++bits) {
        for (const InertiaPath path : {InertiaPath::PerFrame, InertiaPath::LowPassHere, InertiaPath::ReadLowPassed}) {
            const qz::ShaderSwitches sw{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, true, path};
            if (!sw.genericInertia && path != InertiaPath::PerFrame) continue;
            SCOPED_TRACE("inertia " + std::to_string(sw.genericInertia) + " path " +
                         std::to_string(static_cast<int>(path)) + ", 3D " + std::to_string(sw.make3D) + ", reveal " +
                         std::to_string(sw.motionReveal) + ", brand " + std::to_string(sw.brand));
            const Program program(ffglqs::Plugin::VertexShaderText(), FragmentSource(kZentrelleFS, sw));
            ASSERT_TRUE(program.Linked()) << program.Log();
            EXPECT_EQ(program.HasUniform("inertiaField"), sw.genericInertia);
            EXPECT_EQ(program.HasUniform("fxInertiaPre"), sw.genericInertia && path == InertiaPath::PerFrame);
            EXPECT_EQ(program.HasUniform("Studio_3D"), sw.make3D);
            EXPECT_EQ(program.HasUniform("revealField"), sw.motionReveal);
            EXPECT_EQ(program.HasUniform("brandLogoInfo"), sw.brand);
            // The effect itself is live in every variant.
            EXPECT_TRUE(program.HasUniform("Thickness"));
            EXPECT_TRUE(program.HasUniform("Mix"));
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EffectShaderCompile, EffectWithoutExactMainDoesNotBuild) {
    const qz::ShaderSwitches zentrelle{true, true, false, false};
    const char* const texts[] = {
        "vec4 shade() { return vec4(1.0); }\n",
        "void main(void) { fragColor = vec4(1.0); }\n",
    };
    for (const char* text : texts) {
        const Program program(ffglqs::Plugin::VertexShaderText(), FragmentSource(text, zentrelle));
        EXPECT_FALSE(program.Linked()) << text;
        EXPECT_FALSE(program.Log().empty()) << text;
    }
}

}  // namespace

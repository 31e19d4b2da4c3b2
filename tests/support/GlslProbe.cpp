/*
 * Compiles a GLSL snippet together with the common library, draws it once over a small float
 * target and hands the pixels back as numbers. Build assembles and links the source, the setters
 * write into the linked program, and SetTexture keeps uploaded images with their units until Run
 * binds them, draws and reads back. Uniforms and textures stay with the probe, so between runs
 * only changed inputs need setting again. Guard objects save the bindings that uploads and draws
 * touch and restore them when their scope ends.
 */
#include "tests/support/GlslProbe.h"

#include "framework/CommonLibrary.h"
#include "ffgl/Shader.h"
#include "framework/ShaderAssembly.h"
#include "kFxSafeMath.h"

namespace qztest {
namespace {

// Two triangles made from gl_VertexID alone, so the draw needs six vertices and no vertex buffer.
// Corner (1, 1) maps to clip position (1, 1) and (0, 0) to (-1, -1), which covers the whole
// viewport.
constexpr char kProbeVS[] = R"(#version 410 core
out vec2 i_uv;
void main() {
    const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                    vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
    i_uv = corners[gl_VertexID];
    gl_Position = vec4(i_uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The kit's fragment header and the parameter uniforms an effect program always has.
constexpr char kProbeHeader[] = R"(#version 410 core
out vec4 fragColor;
uniform vec2 resolution;
uniform float time, deltaTime, bpm, phase;
uniform int frame;
in vec2 i_uv;
uniform sampler2D inputTexture;
uniform float Scope;
uniform float Mask_Source;
uniform float Luma_Key;
uniform float Inertia;
uniform float Studio_3D;
)";

// gl_FragCoord lies at pixel centres, so (2.5, 0.5) truncates to cell (2, 0). The leading newline
// keeps a body that ends in a line comment from swallowing main.
constexpr char kProbeMain[] = "\nvoid main() { fragColor = probe(ivec2(gl_FragCoord.xy)); }\n";

// Each guard puts back exactly what it found, so a probe leaves the context as it was.
class SavedFramebuffers {
public:
    // Draw and read bindings are queried separately because binding GL_FRAMEBUFFER, as Run does,
    // replaces both.
    SavedFramebuffers() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    }
    ~SavedFramebuffers() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    }
    SavedFramebuffers(const SavedFramebuffers&) = delete;
    SavedFramebuffers& operator=(const SavedFramebuffers&) = delete;

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

class SavedViewport {
public:
    SavedViewport() { glGetIntegerv(GL_VIEWPORT, v_); }
    ~SavedViewport() { glViewport(v_[0], v_[1], v_[2], v_[3]); }
    SavedViewport(const SavedViewport&) = delete;
    SavedViewport& operator=(const SavedViewport&) = delete;

private:
    GLint v_[4] = {0, 0, 0, 0};
};

class SavedProgramAndVertexArray {
public:
    SavedProgramAndVertexArray() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    }
    ~SavedProgramAndVertexArray() {
        glUseProgram(static_cast<GLuint>(program_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
    }
    SavedProgramAndVertexArray(const SavedProgramAndVertexArray&) = delete;
    SavedProgramAndVertexArray& operator=(const SavedProgramAndVertexArray&) = delete;

private:
    GLint program_ = 0;
    GLint vertexArray_ = 0;
};

// The active unit and the 2D texture bound on each unit that is touched while the guard lives.
class SavedTextureUnits {
public:
    SavedTextureUnits() { glGetIntegerv(GL_ACTIVE_TEXTURE, &active_); }
    // Goes backwards because one unit can be bound more than once. If unit 0 held texture 7 and
    // Run binds the target and then 0, the entries are 7 and target; undoing them in reverse ends
    // on 7, while going forward would end on the target.
    ~SavedTextureUnits() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(it->unit));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(it->texture));
        }
        // Comes last, since the loop above moves the active unit.
        glActiveTexture(static_cast<GLenum>(active_));
    }
    void Bind(int unit, GLuint texture) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        GLint previous = 0;
        // The query answers for the active unit, so the unit has to be selected first.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        saved_.push_back({unit, previous});
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    SavedTextureUnits(const SavedTextureUnits&) = delete;
    SavedTextureUnits& operator=(const SavedTextureUnits&) = delete;

private:
    struct Entry {
        int unit;
        GLint texture;
    };
    GLint active_ = GL_TEXTURE0;
    std::vector<Entry> saved_;
};

// Uploads while keeping the caller's unit-0 binding; the texture is left unbound everywhere.
GLuint UploadTexture(const FloatImage& image) {
    SavedTextureUnits units;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    units.Bind(0, texture);
    // The float format stores values outside 0 to 1 unclamped. GL reads width * height * 4 floats
    // from the pointer, 32 for a 4x2 image, so rgba must hold that many.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, image.width, image.height, 0, GL_RGBA, GL_FLOAT,
                 image.rgba.data());
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace

FloatImage FloatImage::Filled(int width, int height, const Rgba& value) {
    FloatImage image;
    image.width = width;
    image.height = height;
    image.rgba.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), value.begin(), value.end());
    return image;
}

Rgba FloatImage::At(int x, int y) const {
    // Four floats per pixel, row after row: pixel (1, 2) of an image 4 wide starts at (2 * 4 + 1)
    // * 4 = 36. The index is not checked, so x and y must lie inside the image.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void FloatImage::Set(int x, int y, const Rgba& value) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    for (size_t c = 0; c < 4; ++c) rgba[i + c] = value[c];
}

std::unique_ptr<GlslProbe> GlslProbe::Build(const std::string& body, std::string* log) {
    std::string scratch;
    if (!log) log = &scratch;
    log->clear();
    // The header leads because #version has to come first, and the rest follows in order of use,
    // since GLSL wants a function declared before it is called. Only the library and the body pass
    // through RewriteCalls.
    const std::string fragment = std::string(kProbeHeader) + kFxSafeMath +
                                 qz::RewriteCalls(qz::CommonLibraryText() + "\n" + body) + kProbeMain;
    const GLuint program = ffglex::LinkProgram(kProbeVS, "", fragment, log);
    if (program == 0) return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<GlslProbe>(new GlslProbe(program));
}

// Takes over the linked program, which the destructor deletes.
GlslProbe::GlslProbe(GLuint program) : program_(program) {
    // A core context draws nothing without a vertex array, even one with no attributes.
    glGenVertexArrays(1, &vertexArray_);
}

GlslProbe::~GlslProbe() {
    for (const Bound& b : textures_) glDeleteTextures(1, &b.texture);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteProgram(program_);
}

// Answers -1 for a name that is not an active uniform, which includes one the linker dropped as
// unused; the setters turn that into false.
GLint GlslProbe::Location(const char* name) const { return glGetUniformLocation(program_, name); }

bool GlslProbe::SetFloat(const char* name, float v) {
    const GLint loc = Location(name);
    // Writes into the program without making it current, so a setter leaves the caller's bindings
    // alone.
    if (loc >= 0) glProgramUniform1f(program_, loc, v);
    return loc >= 0;
}

bool GlslProbe::SetVec2(const char* name, float x, float y) {
    const GLint loc = Location(name);
    if (loc >= 0) glProgramUniform2f(program_, loc, x, y);
    return loc >= 0;
}

bool GlslProbe::SetVec4(const char* name, const Rgba& v) {
    const GLint loc = Location(name);
    if (loc >= 0) glProgramUniform4f(program_, loc, v[0], v[1], v[2], v[3]);
    return loc >= 0;
}

bool GlslProbe::SetInt(const char* name, int v) {
    const GLint loc = Location(name);
    if (loc >= 0) glProgramUniform1i(program_, loc, v);
    return loc >= 0;
}

bool GlslProbe::SetVec4Array(const char* name, const std::vector<Rgba>& values) {
    const GLint loc = Location(name);
    if (loc < 0 || values.empty()) return false;
    // The vector is one unbroken run of floats, so three values go up as 12 floats from element 0.
    // Array elements past the given values keep what they had.
    glProgramUniform4fv(program_, loc, static_cast<GLsizei>(values.size()), values.front().data());
    return true;
}

void GlslProbe::SetTexture(const char* sampler, int unit, const FloatImage& image) {
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
        if (it->unit == unit) {
            glDeleteTextures(1, &it->texture);
            // Erasing invalidates the iterator, so the loop must stop here; one entry per unit is
            // all there can be.
            textures_.erase(it);
            break;
        }
    }
    textures_.push_back({unit, UploadTexture(image)});
    // A sampler uniform holds the unit number, not the texture name. The answer is dropped, so a
    // sampler the program does not use goes unreported.
    SetInt(sampler, unit);
}

bool GlslProbe::Run(int width, int height, FloatImage* out, std::string* error) {
    // Drains errors left by earlier calls, so that the check at the end speaks only for this run.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint target = 0;
    GLuint framebuffer = 0;
    bool complete = false;
    {
        // The guards live in a block of their own so that they restore before the target is
        // deleted. Undoing unit 0 binds the target's name once more on the way back, which is an
        // error in a core context if that name is already gone.
        SavedFramebuffers framebuffers;
        SavedViewport viewport;
        SavedProgramAndVertexArray programAndVertexArray;
        SavedTextureUnits units;

        glGenTextures(1, &target);
        units.Bind(0, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            // The target must not stay bound on a unit the probe samples from.
            units.Bind(0, 0);
            for (const Bound& b : textures_) units.Bind(b.unit, b.texture);
            glViewport(0, 0, width, height);
            glUseProgram(program_);
            glBindVertexArray(vertexArray_);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            out->width = width;
            out->height = height;
            out->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0.0f);
            // Reads from the probe's framebuffer, which was bound for reading as well as drawing.
            // A pixel is 16 bytes, so pack alignment adds no padding between rows.
            glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out->rgba.data());
        }
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    if (!complete) {
        *error = "the RGBA32F probe target is incomplete";
        return false;
    }
    // Also covers the restoring and deleting above. On an error here, out has already been written
    // although the answer is false.
    const GLenum glError = glGetError();
    if (glError != GL_NO_ERROR) {
        *error = "GL error " + std::to_string(glError) + " while probing";
        return false;
    }
    return true;
}

}  // namespace qztest

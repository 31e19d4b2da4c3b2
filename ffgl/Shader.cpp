/*
 * Builds GL programs from source texts and sets their uniforms. Compile first asks the program
 * cache for an entry under the current context and the three texts, and links a program only on a
 * miss, handing its name to the cache. The object keeps just the entry and reads the GL name
 * through it. Uniform locations are remembered from their first lookup until FreeGLResources,
 * which Compile calls before it takes another program. The setters write to whichever program is
 * in use, so this one must be bound first.
 */
#include "ffgl/Shader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ffgl/ProgramCache.h"
#include "platform/Platform.h"

namespace ffglex {
namespace {

// Sends the info log of a shader or program to the outputs after its prefix, and adds it to `collected`.
template <class GetIv, class GetLog>
void ReportLog(const char* prefix, GLuint object, GetIv getIv, GetLog getLog, std::string* collected) {
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    // GL counts the closing null in the length and gives 0 when there is no log; the floor of 1
    // still leaves a terminated, empty string to read.
    std::vector<char> log(static_cast<size_t>(std::max(length, 1)), '\0');
    getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    // The log is cut where a fixed 1 KiB buffer would have cut it.
    std::string text(log.data());
    if (text.size() > 1023) text.resize(1023);
    const std::string line = prefix + text + "\n";
    if (collected) *collected += line;
    platform::DebugOutput(line);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The caller owns the shader returned. On 0 the failed shader is already deleted, so there is
// nothing to free for that stage.
GLuint CompileStage(GLenum stage, const std::string& source, const char* errorPrefix, std::string* log) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    ReportLog(errorPrefix, shader, glGetShaderiv, glGetShaderInfoLog, log);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

GLuint LinkProgram(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                   std::string* log) {
    std::vector<GLuint> stages;
    // Frees what has compiled so far: if the fragment text fails after the vertex text compiled,
    // the vertex shader goes here.
    auto freeStages = [&stages] {
        for (GLuint s : stages) glDeleteShader(s);
    };
    const struct {
        GLenum stage;
        const std::string& text;
        const char* prefix;
    } parts[] = {{GL_VERTEX_SHADER, vertex, "Vertex Shader error: "},
                 {GL_GEOMETRY_SHADER, geometry, "Geometry Shader error: "},
                 {GL_FRAGMENT_SHADER, fragment, "Fragment Shader error: "}};
    for (const auto& part : parts) {
        if (part.text.empty()) continue;
        GLuint s = CompileStage(part.stage, part.text, part.prefix, log);
        if (s == 0) {
            freeStages();
            return 0;
        }
        stages.push_back(s);
    }
    GLuint program = glCreateProgram();
    for (GLuint s : stages) glAttachShader(program, s);
    glLinkProgram(program);
    // A deleted shader that is still attached lives on until its program goes, so each is detached
    // first. The linked program no longer needs them.
    for (GLuint s : stages) glDetachShader(program, s);
    freeStages();
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    ReportLog("Fragment Shader error: ", program, glGetProgramiv, glGetProgramInfoLog, log);
    glDeleteProgram(program);
    return 0;
}

bool FFGLShader::Compile(const std::string& vertex, const std::string& fragment) {
    return Compile(vertex, std::string(), fragment);
}

bool FFGLShader::Compile(const std::string& vertex, const std::string& geometry, const std::string& fragment) {
    // Refused before anything is released, so a program held from an earlier call stays; a failed
    // link further down leaves none.
    if (vertex.empty() || fragment.empty()) return false;
    FreeGLResources();
    void* context = platform::CurrentGlContext();
    std::string key = ProgramCache::MakeKey(vertex, geometry, fragment);
    if (ProgramCacheEntry* hit = ProgramCache::Acquire(context, key)) {
        entry_ = hit;
        return true;
    }
    const GLuint program = LinkProgram(vertex, geometry, fragment);
    if (program == 0) return false;
    entry_ = ProgramCache::Insert(context, std::move(key), program);
    return true;
}

void FFGLShader::FreeGLResources() {
    ProgramCache::Release(entry_);
    entry_ = nullptr;
    // Locations belong to one program, and the next may number the same names differently.
    locations_.clear();
}

GLuint FFGLShader::GetGLID() const { return ProgramCache::ProgramOf(entry_); }

// A miss is remembered too: -1 is stored and glUniform ignores it, so an unknown name asks the
// driver once. A lookup made before there is a program also stores -1, which lasts until Compile
// or FreeGLResources clears the map.
GLint FFGLShader::Location(const char* name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint location = IsReady() ? glGetUniformLocation(GetGLID(), name) : -1;
    locations_.emplace(name, location);
    return location;
}

void FFGLShader::Set(const char* name, float value) { glUniform1f(Location(name), value); }
void FFGLShader::Set(const char* name, float x, float y) { glUniform2f(Location(name), x, y); }
void FFGLShader::Set(const char* name, float x, float y, float z) { glUniform3f(Location(name), x, y, z); }
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    glUniform4f(Location(name), x, y, z, w);
}
void FFGLShader::Set(const char* name, int value) { glUniform1i(Location(name), value); }

}  // namespace ffglex

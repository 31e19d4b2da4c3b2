// A program compiled from source texts, shared through the program cache.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "ffgl/GL.h"

namespace ffglex {

struct ProgramCacheEntry;

// A new program of its own, outside the cache (empty texts are skipped); 0 on failure, with the logs
// reported as for a shader and added to `log` when given.
GLuint LinkProgram(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                   std::string* log = nullptr);

class FFGLShader {
public:
    FFGLShader() = default;
    ~FFGLShader() = default;
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;

    // Compile logs go to standard output; a failure leaves no program behind.
    bool Compile(const std::string& vertex, const std::string& fragment);
    bool Compile(const std::string& vertex, const std::string& geometry, const std::string& fragment);
    // Drops this object's share of its program; harmless when there is none.
    void FreeGLResources();

    bool IsReady() const { return GetGLID() != 0; }
    GLuint GetGLID() const;

    // Uniform setters for the program that is currently in use; unknown names are ignored.
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int value);
    GLint Location(const char* name);

private:
    ProgramCacheEntry* entry_ = nullptr;
    // Looked up by the caller's text, so a frame's uniforms build no strings.
    std::map<std::string, GLint, std::less<>> locations_;
};

}  // namespace ffglex

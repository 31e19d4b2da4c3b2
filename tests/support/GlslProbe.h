// Evaluates GLSL functions of the common library on a real context: a probe fragment shader
// built like an effect program writes one result per pixel into a small RGBA32F target, and
// the floats are read back.
#pragma once
#include <GL/glew.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace qztest {

using Rgba = std::array<float, 4>;

// RGBA floats, rows bottom-up as GL stores them.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    static FloatImage Filled(int width, int height, const Rgba& value);
    Rgba At(int x, int y) const;
    void Set(int x, int y, const Rgba& value);
};

class GlslProbe {
public:
    // Compiles a program like an effect's: the kit's header, the parameter uniforms the library
    // reads, the guarded math, then the library and `body` with calls rewritten as for an effect.
    // `body` must define `vec4 probe(ivec2 cell)`; pixel (x, y) of a run holds probe(ivec2(x, y)).
    // Needs a current context; null with the compile log on failure.
    static std::unique_ptr<GlslProbe> Build(const std::string& body, std::string* log);

    ~GlslProbe();
    GlslProbe(const GlslProbe&) = delete;
    GlslProbe& operator=(const GlslProbe&) = delete;

    // Uniform setters answer false when the program has no such active uniform.
    bool SetFloat(const char* name, float v);
    bool SetVec2(const char* name, float x, float y);
    bool SetVec4(const char* name, const Rgba& v);
    bool SetInt(const char* name, int v);
    bool SetVec4Array(const char* name, const std::vector<Rgba>& values);

    // Uploads `image` as an RGBA32F texture (linear filtering, clamp to edge) and binds it to
    // `sampler` on texture unit `unit` for every later run, replacing what that unit had.
    void SetTexture(const char* sampler, int unit, const FloatImage& image);

    // Draws a width x height target; false with a reason when GL reports an error.
    bool Run(int width, int height, FloatImage* out, std::string* error);

private:
    explicit GlslProbe(GLuint program);
    GLint Location(const char* name) const;

    struct Bound {
        int unit;
        GLuint texture;
    };

    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    std::vector<Bound> textures_;
};

}  // namespace qztest

// What a host does with GL around a plug-in call: hands over input pictures as textures, renders into a
// framebuffer of its own, and reads the result back. Every object here is deleted with its owner, and
// every helper leaves the GL bindings as it found them. A GL context must be current.
#pragma once
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "host/Image.h"

namespace qzhost {

// One integer of GL state.
GLint GetInt(GLenum name);

// An input texture as a host passes it: the picture at the bottom-left of a texture of hardware size,
// the rest of which is transparent black. A hardware size of 0 means the picture's own size.
class HostTexture {
public:
    static HostTexture FromImage(const Image& picture, uint32_t hardwareWidth = 0, uint32_t hardwareHeight = 0);
    // All of whole as the hardware texture, whose picture is only its bottom-left width x height; the rest
    // is padding the plug-in must not show.
    static HostTexture WithPadding(const Image& whole, int width, int height);
    // internalFormat: GL_RGBA32F or GL_RGBA16F.
    static HostTexture FromFloats(const FloatImage& picture, GLenum internalFormat = GL_RGBA32F,
                                  uint32_t hardwareWidth = 0, uint32_t hardwareHeight = 0);

    ~HostTexture();
    HostTexture(HostTexture&& other) noexcept;
    HostTexture& operator=(HostTexture&& other) noexcept;
    HostTexture(const HostTexture&) = delete;
    HostTexture& operator=(const HostTexture&) = delete;

    GLuint Name() const { return record_.handle; }
    const ffabi::TextureRecord& Record() const { return record_; }

private:
    explicit HostTexture(const ffabi::TextureRecord& record) : record_(record) {}
    ffabi::TextureRecord record_;
};

// The host's own framebuffer object, with one colour texture of width x height.
class HostFramebuffer {
public:
    // internalFormat: GL_RGBA8 (what a host usually renders into), GL_RGBA16F or GL_RGBA32F.
    HostFramebuffer(int width, int height, GLenum internalFormat = GL_RGBA8);
    ~HostFramebuffer();
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;

    GLuint Name() const { return framebuffer_; }
    GLuint ColourTexture() const { return colour_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    ffabi::ViewportRecord Viewport() const;

    void Clear(float r, float g, float b, float a);
    // Gives the framebuffer a 32-bit float depth buffer, as a host that draws its own layers in depth
    // has; its content is undefined until ClearDepth.
    void AttachDepth();
    void ClearDepth(float depth);
    // Every depth value, rows from the bottom; empty without a depth buffer.
    std::vector<float> ReadDepth() const;
    Image Read() const;
    FloatImage ReadFloats() const;
    // Copies the whole picture, pixel for pixel, to (x, y) of another framebuffer (0: the window's).
    void BlitTo(GLuint framebuffer, int x, int y) const;
    // Just the width x height block whose lower-left pixel is (x, y).
    FloatImage ReadFloats(int x, int y, int width, int height) const;

private:
    int width_;
    int height_;
    GLuint colour_ = 0;
    GLuint depth_ = 0;
    GLuint framebuffer_ = 0;
};

// The bottom-left width x height pixels of a framebuffer (0: the window's, from the buffer it reads).
Image ReadFramebuffer(GLuint framebuffer, int width, int height);

// Binds the host framebuffer for drawing and reading and sets the viewport to cover it, as a host does
// before it calls into a plug-in; puts back the previous bindings and viewport when it ends.
class ScopedHostTarget {
public:
    explicit ScopedHostTarget(const HostFramebuffer& target);
    ~ScopedHostTarget();
    ScopedHostTarget(const ScopedHostTarget&) = delete;
    ScopedHostTarget& operator=(const ScopedHostTarget&) = delete;

private:
    GLint drawFramebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint viewport_[4] = {};
};

// The frame record of code 17 together with the storage it points into:
//   FrameInput frame(target, {texture.Record()});
//   Call(ffabi::kProcessOpenGL, frame.Mixed(), instance);
// The records are copies, so a test may change them to send what a misbehaving host would.
class FrameInput {
public:
    FrameInput(GLuint hostFramebuffer, std::vector<ffabi::TextureRecord> inputs);
    FrameInput(const HostFramebuffer& target, std::vector<ffabi::TextureRecord> inputs);
    FrameInput(const FrameInput&) = delete;
    FrameInput& operator=(const FrameInput&) = delete;

    ffabi::FrameRecord& Record() { return record_; }
    ffabi::TextureRecord& Input(size_t i) { return inputs_[i]; }
    ffabi::FfMixed Mixed() { return ffabi::Pointer(&record_); }

private:
    std::vector<ffabi::TextureRecord> inputs_;
    std::vector<ffabi::TextureRecord*> pointers_;
    ffabi::FrameRecord record_;
};

}  // namespace qzhost

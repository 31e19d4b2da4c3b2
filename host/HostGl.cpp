/*
 * Creates the textures and framebuffers a host uses around a plug-in call, and reads pictures back
 * from them. Small guards query the current binding or pixel-store state, set their own and put
 * the old one back in their destructors, so the guards of a function unwind in reverse order even
 * when it returns early. Input pictures become textures through one shared upload function, and
 * the record kept with each texture carries both the picture size and the hardware size.
 * FrameInput then gathers such records, with the name of the host framebuffer, into the one
 * structure passed for a frame.
 */
#include "host/HostGl.h"

#include <algorithm>
#include <utility>

namespace qzhost {

// The name must stand for a single integer: GL_VIEWPORT, for one, would write four over this one
// variable. Where GL rejects the name it writes nothing, so the result is 0.
GLint GetInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

namespace {

// The binding belongs to the active texture unit, so the unit must not change while a guard lives,
// or the old texture would be put back on the wrong one.
class ScopedTexture2D {
public:
    explicit ScopedTexture2D(GLuint texture) : previous_(GetInt(GL_TEXTURE_BINDING_2D)) {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    ~ScopedTexture2D() { glBindTexture(GL_TEXTURE_2D, previous_); }

private:
    GLint previous_;
};

// The target must be GL_READ_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER: with GL_FRAMEBUFFER both bindings
// would change but only the draw binding would be remembered.
class ScopedFramebuffer {
public:
    ScopedFramebuffer(GLenum target, GLuint framebuffer)
        : target_(target),
          previous_(GetInt(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING)) {
        glBindFramebuffer(target_, framebuffer);
    }
    ~ScopedFramebuffer() { glBindFramebuffer(target_, previous_); }

private:
    GLenum target_;
    GLint previous_;
};

// Tightly packed rows straight from client memory, whatever pixel-store state was set before.
class ScopedPixelStore {
public:
    explicit ScopedPixelStore(bool pack)
        : buffer_(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER),
          names_{pack ? GLenum(GL_PACK_ALIGNMENT) : GLenum(GL_UNPACK_ALIGNMENT),
                 pack ? GLenum(GL_PACK_ROW_LENGTH) : GLenum(GL_UNPACK_ROW_LENGTH),
                 pack ? GLenum(GL_PACK_SKIP_ROWS) : GLenum(GL_UNPACK_SKIP_ROWS),
                 pack ? GLenum(GL_PACK_SKIP_PIXELS) : GLenum(GL_UNPACK_SKIP_PIXELS)},
          previousBuffer_(GetInt(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING)) {
        // An alignment of 4 adds no padding, because the pixels moved here (RGBA bytes, RGBA
        // floats and float depth) take a multiple of 4 bytes. A row length of 0 means the width of
        // the transfer itself.
        const GLint tight[4] = {4, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            previous_[i] = GetInt(names_[i]);
            glPixelStorei(names_[i], tight[i]);
        }
        // With a buffer bound, GL would take the client pointer as an offset into that buffer and
        // not as a memory address.
        glBindBuffer(buffer_, 0);
    }
    ~ScopedPixelStore() {
        for (int i = 0; i < 4; ++i) glPixelStorei(names_[i], previous_[i]);
        glBindBuffer(buffer_, previousBuffer_);
    }

private:
    GLenum buffer_;
    GLenum names_[4];
    GLint previous_[4] = {};
    GLint previousBuffer_;
};

// type and bytesPerPixel describe the pixels in client memory, not the stored format: a GL_RGBA16F
// texture is still filled from 16-byte float pixels. The hardware size must be at least the
// picture size, which MakeRecord sees to, or glTexSubImage2D would fail. The caller owns the
// returned name.
GLuint UploadTexture(GLenum internalFormat, GLenum type, size_t bytesPerPixel, const void* pixels, int width,
                     int height, uint32_t hardwareWidth, uint32_t hardwareHeight) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    ScopedTexture2D bound(texture);
    ScopedPixelStore unpack(false);
    // The default minification filter wants mipmaps; with only level 0 present the texture would
    // be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (hardwareWidth == static_cast<uint32_t>(width) && hardwareHeight == static_cast<uint32_t>(height)) {
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, type, pixels);
        return texture;
    }
    // Storage made without data has undefined texels, so zeros go up first and the picture over
    // their bottom-left corner. A 3x2 RGBA8 picture in a 4x4 texture takes 4 * 4 * 4 = 64 zero
    // bytes, then 3x2 texels at (0, 0).
    const std::vector<uint8_t> zeros(size_t(hardwareWidth) * hardwareHeight * bytesPerPixel, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, hardwareWidth, hardwareHeight, 0, GL_RGBA, type, zeros.data());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, type, pixels);
    return texture;
}

// Each axis is raised on its own, so 640x480 with a hardware size of 0x512 gives 640x512. The
// handle stays 0 until the caller has uploaded the texture.
ffabi::TextureRecord MakeRecord(int width, int height, uint32_t hardwareWidth, uint32_t hardwareHeight) {
    // A hardware size smaller than the picture cannot hold it; a host never sends that.
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height),
            std::max(hardwareWidth, static_cast<uint32_t>(width)),
            std::max(hardwareHeight, static_cast<uint32_t>(height)), 0};
}

}  // namespace

HostTexture HostTexture::FromImage(const Image& picture, uint32_t hardwareWidth, uint32_t hardwareHeight) {
    ffabi::TextureRecord record = MakeRecord(picture.width, picture.height, hardwareWidth, hardwareHeight);
    record.handle = UploadTexture(GL_RGBA8, GL_UNSIGNED_BYTE, 4, picture.rgba.data(), picture.width, picture.height,
                                  record.hardwareWidth, record.hardwareHeight);
    return HostTexture(record);
}

// The upload gets the full size of whole and so fills the texture; only the record names the
// smaller picture. With an 8x8 whole and 5x20 asked for, the record says 5x8 within 8x8, as each
// side is cut to what whole holds.
HostTexture HostTexture::WithPadding(const Image& whole, int width, int height) {
    ffabi::TextureRecord record = MakeRecord(std::min(width, whole.width), std::min(height, whole.height),
                                             static_cast<uint32_t>(whole.width), static_cast<uint32_t>(whole.height));
    record.handle = UploadTexture(GL_RGBA8, GL_UNSIGNED_BYTE, 4, whole.rgba.data(), whole.width, whole.height,
                                  record.hardwareWidth, record.hardwareHeight);
    return HostTexture(record);
}

HostTexture HostTexture::FromFloats(const FloatImage& picture, GLenum internalFormat, uint32_t hardwareWidth,
                                    uint32_t hardwareHeight) {
    ffabi::TextureRecord record = MakeRecord(picture.width, picture.height, hardwareWidth, hardwareHeight);
    record.handle = UploadTexture(internalFormat, GL_FLOAT, 4 * sizeof(float), picture.rgba.data(), picture.width,
                                  picture.height, record.hardwareWidth, record.hardwareHeight);
    return HostTexture(record);
}

HostTexture::~HostTexture() {
    if (record_.handle) glDeleteTextures(1, &record_.handle);
}

// The source gives up its handle, so its destructor deletes nothing and the texture has one owner.
HostTexture::HostTexture(HostTexture&& other) noexcept : record_(other.record_) { other.record_.handle = 0; }

// The swap leaves the old texture with other, which deletes it when it ends and not at the
// assignment.
HostTexture& HostTexture::operator=(HostTexture&& other) noexcept {
    std::swap(record_, other.record_);
    return *this;
}

HostFramebuffer::HostFramebuffer(int width, int height, GLenum internalFormat) : width_(width), height_(height) {
    glGenTextures(1, &colour_);
    {
        ScopedTexture2D bound(colour_);
        ScopedPixelStore unpack(false);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The guard has unbound any unpack buffer, so the null pointer means storage without
        // content and not offset 0 of that buffer.
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA,
                     internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT, nullptr);
    }
    glGenFramebuffers(1, &framebuffer_);
    ScopedFramebuffer bound(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const GLfloat transparent[4] = {0, 0, 0, 0};
    // The new storage has undefined content until this clear. glClearBufferfv takes the colour as
    // an argument, so the value set by glClearColor stays as it was.
    glClearBufferfv(GL_COLOR, 0, transparent);
}

HostFramebuffer::~HostFramebuffer() {
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteTextures(1, &colour_);
    if (depth_ != 0) glDeleteTextures(1, &depth_);
}

ffabi::ViewportRecord HostFramebuffer::Viewport() const {
    return {0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
}

void HostFramebuffer::Clear(float r, float g, float b, float a) {
    ScopedFramebuffer bound(GL_DRAW_FRAMEBUFFER, framebuffer_);
    const GLfloat colour[4] = {r, g, b, a};
    glClearBufferfv(GL_COLOR, 0, colour);
}

// A second call keeps the existing depth texture and its values. The texture takes the size of the
// colour one, so ReadDepth covers the same pixels as Read.
void HostFramebuffer::AttachDepth() {
    if (depth_ != 0) return;
    glGenTextures(1, &depth_);
    {
        ScopedTexture2D bound(depth_);
        ScopedPixelStore unpack(false);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, width_, height_, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
    }
    ScopedFramebuffer bound(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
}

void HostFramebuffer::ClearDepth(float depth) {
    ScopedFramebuffer bound(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glClearBufferfv(GL_DEPTH, 0, &depth);
}

std::vector<float> HostFramebuffer::ReadDepth() const {
    if (depth_ == 0) return {};
    // The depth of pixel (x, y) is at y * width_ + x: in a 3x2 framebuffer, (1, 1) is element 4.
    std::vector<float> depth(static_cast<size_t>(width_) * height_);
    ScopedFramebuffer bound(GL_READ_FRAMEBUFFER, framebuffer_);
    ScopedPixelStore pack(true);
    glReadPixels(0, 0, width_, height_, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

// GL converts to bytes on the way, so 1.5 in a float framebuffer comes back as 255; ReadFloats is
// the one for values outside 0 to 1.
Image HostFramebuffer::Read() const { return ReadFramebuffer(framebuffer_, width_, height_); }

FloatImage HostFramebuffer::ReadFloats() const { return ReadFloats(0, 0, width_, height_); }

// The block must lie inside the framebuffer, since GL leaves the values of pixels outside it
// undefined. From a GL_RGBA8 framebuffer the values come in steps of 1/255.
FloatImage HostFramebuffer::ReadFloats(int x, int y, int width, int height) const {
    FloatImage picture{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
    ScopedFramebuffer bound(GL_READ_FRAMEBUFFER, framebuffer_);
    ScopedPixelStore pack(true);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, picture.rgba.data());
    return picture;
}

void HostFramebuffer::BlitTo(GLuint framebuffer, int x, int y) const {
    ScopedFramebuffer from(GL_READ_FRAMEBUFFER, framebuffer_);
    ScopedFramebuffer to(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Both rectangles have the same size, so nothing is scaled: a 64x32 picture put at (10, 5)
    // ends at (74, 37).
    glBlitFramebuffer(0, 0, width_, height_, x, y, x + width_, y + height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

Image ReadFramebuffer(GLuint framebuffer, int width, int height) {
    Image picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    ScopedFramebuffer bound(GL_READ_FRAMEBUFFER, framebuffer);
    ScopedPixelStore pack(true);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    return picture;
}

ScopedHostTarget::ScopedHostTarget(const HostFramebuffer& target)
    : drawFramebuffer_(GetInt(GL_DRAW_FRAMEBUFFER_BINDING)), readFramebuffer_(GetInt(GL_READ_FRAMEBUFFER_BINDING)) {
    glGetIntegerv(GL_VIEWPORT, viewport_);
    // GL_FRAMEBUFFER sets the draw and the read binding together. They may have differed before,
    // which is why each was saved and is put back on its own.
    glBindFramebuffer(GL_FRAMEBUFFER, target.Name());
    glViewport(0, 0, target.Width(), target.Height());
}

ScopedHostTarget::~ScopedHostTarget() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

FrameInput::FrameInput(GLuint hostFramebuffer, std::vector<ffabi::TextureRecord> inputs)
    : inputs_(std::move(inputs)), record_{0, nullptr, hostFramebuffer} {
    // Addresses are taken only now that inputs_ has its final size, and pointers_.data() only
    // after the last push_back, since a growing vector moves its elements. The record thus points
    // into this object, and a member-wise copy would still refer to the storage of the original.
    for (ffabi::TextureRecord& input : inputs_) pointers_.push_back(&input);
    record_.inputCount = static_cast<uint32_t>(pointers_.size());
    record_.inputs = pointers_.empty() ? nullptr : pointers_.data();
}

FrameInput::FrameInput(const HostFramebuffer& target, std::vector<ffabi::TextureRecord> inputs)
    : FrameInput(target.Name(), std::move(inputs)) {}

}  // namespace qzhost

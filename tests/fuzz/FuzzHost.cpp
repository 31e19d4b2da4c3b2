/*
 * Holds one GL context, one loaded plug-in and a fixed set of targets and input pictures, and
 * passes calls to the plug-in. The constructor needs the context before it can make textures and
 * framebuffers, and leaves the first target bound as the state that Call checks against. Frame
 * binds the chosen target for one call and then also looks through the pixels written. The first
 * broken rule aborts the process.
 */
#include "tests/fuzz/FuzzHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/PluginClient.h"

namespace qzfuzz {
namespace {

// Aborting stops the run at the very call that broke a rule; no caller has to handle a failure.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz host: %s\n", what.c_str());
    std::abort();
}

qzhost::Image Gradient(int width, int height) {
    qzhost::Image picture = qzhost::Image::Filled(width, height, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.Pixel(x, y);
            // The divisor is at least 1, so a picture one pixel wide doesn't divide by zero. At
            // width 64, x = 63 gives 255 and x = 32 gives 129.
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            // The cast keeps the low eight bits: x = 5, y = 20 gives 17 * 16 = 272, stored as 16.
            p[2] = static_cast<uint8_t>((x ^ y) * 16);
            // Every third diagonal has zero alpha while its colour stays, so the input isn't
            // premultiplied.
            p[3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 255);
        }
    return picture;
}

}  // namespace

FuzzHost::FuzzHost() {
    std::string error;
    context_ = qzhost::GlContext::Create(&error);
    if (!context_) Fail("no OpenGL context: " + error);
    library_ = qzhost::PluginLibrary::Load(QZ_PLUGIN_PATH, &error);
    if (!library_) Fail(error);

    // Float framebuffers, so a NaN or an infinity the plug-in writes stays visible; one of a single
    // pixel and one very tall.
    targets_.push_back(std::make_unique<qzhost::HostFramebuffer>(64, 36, GL_RGBA32F));
    targets_.push_back(std::make_unique<qzhost::HostFramebuffer>(1, 1, GL_RGBA16F));
    targets_.push_back(std::make_unique<qzhost::HostFramebuffer>(2, 700, GL_RGBA32F));
    // HDR input with values far outside 0..1; finite, so any NaN in the output is the plug-in's.
    qzhost::FloatImage bright = qzhost::FloatImage::Filled(24, 16, {0.2f, 0.4f, 0.6f, 1.0f});
    // The row wraps at the height of 16, so x = 18 lands in row 2. Column 5 is not a multiple of
    // 3, so the negative value set next hits a pixel of its own.
    for (int x = 0; x < 24; x += 3) *bright.Pixel(x, x % 16) = 5000.0f;
    *bright.Pixel(5, 5) = -3.0f;
    pictures_.push_back(qzhost::HostTexture::FromImage(Gradient(64, 36)));
    pictures_.push_back(qzhost::HostTexture::WithPadding(Gradient(128, 64), 50, 30));
    pictures_.push_back(qzhost::HostTexture::FromFloats(bright, GL_RGBA16F));
    pictures_.push_back(qzhost::HostTexture::FromFloats(bright, GL_RGBA32F, 32, 32));
    pictures_.push_back(qzhost::HostTexture::FromImage(Gradient(1, 1)));
    for (const qzhost::HostTexture& t : pictures_) textures_.push_back(t.Record());
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glDeleteTextures(1, &deleted);
    // Three names for textures that don't exist: zero, one just deleted and one very high.
    missing_ = {0, deleted, 0x7FFFFFF0u};

    // Calls the library directly, since expected_ isn't set yet and Call would check against it.
    const qzhost::PluginClient client(
        [this](uint32_t code, ffabi::FfMixed input, void* instance) { return library_->Call(code, input, instance); });
    for (uint32_t i = 0, n = client.ParamCount(); i < n; ++i) {
        const uint32_t type = client.ParamType(i);
        textParameters_.push_back(type == ffabi::kParamText || type == ffabi::kParamFile);
    }
    client.Deinitialise();

    glBindFramebuffer(GL_FRAMEBUFFER, targets_[0]->Name());
    glViewport(0, 0, targets_[0]->Width(), targets_[0]->Height());
    expected_ = qzhost::ContractExpectation::For(*targets_[0]);
    // The setup itself has to meet the contract; a deviation here is reported as code 4294967295.
    Check(0xFFFFFFFFu, expected_);
}

// An index past the last parameter answers false instead of reading beyond the vector.
bool FuzzHost::IsTextParameter(uint32_t index) const {
    return index < textParameters_.size() && textParameters_[index];
}

ffabi::FfMixed FuzzHost::Call(uint32_t code, ffabi::FfMixed input, void* instance) {
    const ffabi::FfMixed result = library_->Call(code, input, instance);
    Check(code, expected_);
    return result;
}

ffabi::FfMixed FuzzHost::Frame(size_t target, ffabi::FrameRecord& frame, void* instance) {
    qzhost::HostFramebuffer& host = *targets_[target];
    // Gives every pixel a finite value first, so a NaN found later can't be old framebuffer
    // content.
    host.Clear(0.1f, 0.2f, 0.3f, 1.0f);
    ffabi::FfMixed result;
    {
        qzhost::ScopedHostTarget bound(host);
        result = library_->Call(ffabi::kProcessOpenGL, ffabi::Pointer(&frame), instance);
        // Checked while the target is still bound, because the expectation describes that binding.
        Check(ffabi::kProcessOpenGL, qzhost::ContractExpectation::For(host));
    }
    // Reading the pixels back comes after the state check, so it can't affect that result.
    CheckPicture(host);
    return result;
}

void FuzzHost::Check(uint32_t code, const qzhost::ContractExpectation& expected) {
    const std::vector<std::string> deviations = qzhost::CheckHostContract(expected);
    if (deviations.empty()) return;
    std::string text = "plugMain code " + std::to_string(code) + " left the host context changed:";
    for (const std::string& d : deviations) text += "\n  - " + d;
    Fail(text);
}

void FuzzHost::CheckPicture(const qzhost::HostFramebuffer& target) {
    const qzhost::FloatImage picture = target.ReadFloats();
    // Four floats make a pixel: index 9 is the green value of pixel 2.
    for (size_t i = 0; i < picture.rgba.size(); ++i)
        if (!std::isfinite(picture.rgba[i]))
            Fail("code 17 wrote " + std::to_string(picture.rgba[i]) + " into the host's " +
                 std::to_string(target.Width()) + "x" + std::to_string(target.Height()) + " framebuffer at pixel " +
                 std::to_string(i / 4));
}

}  // namespace qzfuzz

// The host around the fuzzer's calls: one headless GL context, the plug-in file loaded once, the
// pictures and framebuffers a host hands over, and the checks made after every call. A failed check
// prints what went wrong and aborts, which libFuzzer records as a crash with its input.
#pragma once
#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "host/GlContext.h"
#include "host/HostContract.h"
#include "host/HostGl.h"
#include "host/PluginLibrary.h"

namespace qzfuzz {

class FuzzHost {
public:
    // Aborts when the context or the plug-in file cannot be had: no run is worth anything without them.
    FuzzHost();

    // plugMain with the default framebuffer bound, checked afterwards.
    ffabi::FfMixed Call(uint32_t code, ffabi::FfMixed input, void* instance);
    // Code 17 into one of the host's framebuffers (bound for the call, cleared first); checked afterwards,
    // its picture included.
    ffabi::FfMixed Frame(size_t target, ffabi::FrameRecord& frame, void* instance);

    size_t TargetCount() const { return targets_.size(); }
    GLuint TargetName(size_t target) const { return targets_[target]->Name(); }
    // The records of the host's textures: pictures of several formats and sizes, one padded.
    const std::vector<ffabi::TextureRecord>& Textures() const { return textures_; }
    // Texture names that name nothing: 0, a deleted one, one never made.
    const std::vector<GLuint>& MissingTextures() const { return missing_; }
    uint32_t ParamCount() const { return static_cast<uint32_t>(textParameters_.size()); }
    // Whether parameter index takes a text (code 8 then carries a pointer); false beyond the list.
    bool IsTextParameter(uint32_t index) const;

private:
    void Check(uint32_t code, const qzhost::ContractExpectation& expected);
    void CheckPicture(const qzhost::HostFramebuffer& target);

    std::unique_ptr<qzhost::GlContext> context_;
    std::unique_ptr<qzhost::PluginLibrary> library_;
    std::vector<std::unique_ptr<qzhost::HostFramebuffer>> targets_;
    std::vector<qzhost::HostTexture> pictures_;
    std::vector<ffabi::TextureRecord> textures_;
    std::vector<GLuint> missing_;
    std::vector<bool> textParameters_;
    qzhost::ContractExpectation expected_;
};

}  // namespace qzfuzz

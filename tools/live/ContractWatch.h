// The host's GL contract kept in qz-live's window: around every plug-in call that may touch GL, checks
// that qz-live hands over its context in the default state and that the plug-in hands it back so.
// What differs is named once, then put right, so ImGui and the next call start from the defaults.
#pragma once
#include <string>
#include <vector>

#include "ffgl/FFGLTypes.h"
#include "host/PluginLibrary.h"

namespace qzlive {

class ContractWatch {
public:
    // Calls pass straight through until a GL context is current.
    void Start() { started_ = true; }
    ffabi::FfMixed Call(const qzhost::PluginLibrary& library, uint32_t code, ffabi::FfMixed input, void* instance);
    // Lines not yet taken, e.g. "GL state left by code 17: texture unit 0: GL_TEXTURE_2D bound to 5".
    std::vector<std::string> TakeNew();
    const std::vector<std::string>& All() const { return all_; }

private:
    void Note(const std::string& when, const std::vector<std::string>& faults);

    bool started_ = false;
    std::vector<std::string> all_;
    size_t taken_ = 0;
};

}  // namespace qzlive

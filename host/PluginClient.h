// The host's side of plugMain with the records filled in: one typed call per function code, so tests and
// tools ask "parameter 3's display name" instead of assembling records. Calls go through the given
// function, which lets a test wrap every call with its own checks.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ffgl/FFGLTypes.h"

namespace qzhost {

class FrameInput;

float AsFloat(ffabi::FfMixed value);
ffabi::FfMixed FromFloat(float value);
// The text a pointer answer points at; empty for none or failure.
std::string AsText(ffabi::FfMixed value);
bool IsFailure(ffabi::FfMixed value);

struct ParamRange {
    float min;
    float max;
};

class PluginClient {
public:
    using CallFn = std::function<ffabi::FfMixed(uint32_t code, ffabi::FfMixed input, void* instance)>;
    explicit PluginClient(CallFn call) : call_(std::move(call)) {}

    ffabi::FfMixed Call(uint32_t code, ffabi::FfMixed input, void* instance = nullptr) const;
    // The number answer (lower 32 bits) of a code whose input is a number.
    uint32_t Number(uint32_t code, uint32_t input = 0, void* instance = nullptr) const;

    const ffabi::InfoRecord* Info() const;                  // 0
    const ffabi::ExtendedInfoRecord* ExtendedInfo() const;  // 13
    uint32_t Initialise() const;                            // 34
    uint32_t Deinitialise() const;                          // 2
    uint32_t Capability(uint32_t capability) const;         // 10

    uint32_t ParamCount() const;                                            // 4
    std::optional<std::string> ParamName(uint32_t index) const;             // 5; none for an index with no parameter
    std::optional<uint32_t> ParamIndex(std::string_view name) const;        // 4 and 5; none for no such name
    uint32_t ParamType(uint32_t index) const;                               // 15
    ffabi::FfMixed ParamDefault(uint32_t index) const;                      // 6: float bits, or text for text and file
    std::optional<ParamRange> Range(uint32_t index) const;                  // 41
    uint32_t ElementCount(uint32_t index, void* instance = nullptr) const;  // 31
    std::optional<std::string> ElementName(uint32_t index, uint32_t element, void* instance = nullptr) const;  // 35
    float ElementValue(uint32_t index, uint32_t element, void* instance = nullptr) const;                      // 36
    uint32_t Visibility(uint32_t index, void* instance = nullptr) const;                                       // 45
    // 50 and 51 into a zero-filled buffer of bufferSize characters; none when the call fails. Display
    // names belong to an instance.
    std::optional<std::string> Group(uint32_t index, uint32_t bufferSize = 256) const;
    std::optional<std::string> DisplayName(void* instance, uint32_t index, uint32_t bufferSize = 256) const;

    // 18; null when the plug-in answers failure.
    void* Instantiate(const ffabi::ViewportRecord& viewport) const;
    uint32_t Deinstantiate(void* instance) const;                                       // 19
    uint32_t SetParam(void* instance, uint32_t index, float value) const;               // 8
    uint32_t SetParamText(void* instance, uint32_t index, const char* text) const;      // 8
    float GetParam(void* instance, uint32_t index) const;                               // 9
    std::string GetParamText(void* instance, uint32_t index) const;                     // 9
    std::string ParamDisplayText(void* instance, uint32_t index) const;                 // 7
    uint32_t ProcessFrame(void* instance, FrameInput& frame) const;                     // 17
    uint32_t SetTime(void* instance, double seconds) const;                             // 20
    uint32_t SetBeat(void* instance, float bpm, float barPhase) const;                  // 38
    uint32_t SetHostInfo(void* instance, const char* name, const char* version) const;  // 39
    uint32_t Resize(void* instance, const ffabi::ViewportRecord& viewport) const;       // 23

private:
    std::optional<std::string> QueryString(uint32_t code, uint32_t index, uint32_t bufferSize,
                                           void* instance = nullptr) const;

    CallFn call_;
};

}  // namespace qzhost

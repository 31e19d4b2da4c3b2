/*
 * Turns typed C++ calls into calls of one entry point that takes a code, one input value and an
 * instance. Small inputs travel as a number; larger ones sit in a local record whose address is
 * passed, so that record is valid only until the call returns. The answer is one mixed value, read
 * as a status, float bits, a text or a pointer according to the code. Instantiate yields the
 * handle that the per-instance methods take, and Deinstantiate hands it back.
 */
#include "host/PluginClient.h"

#include <cstring>
#include <vector>

#include "host/HostGl.h"

namespace qzhost {

// The float travels as its bit pattern, not as a converted number: 1.0f is 0x3F800000, which a
// plain cast would turn into 1065353216.0.
float AsFloat(ffabi::FfMixed value) {
    float f;
    std::memcpy(&f, &value.number, sizeof f);
    return f;
}

ffabi::FfMixed FromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return ffabi::Number(bits);
}

bool IsFailure(ffabi::FfMixed value) { return value.number == ffabi::kFail; }

// A null pointer and the failure code both give an empty text, so a caller that must tell a
// failure from an empty name tests the value first, as ParamName does.
std::string AsText(ffabi::FfMixed value) {
    return value.pointer && !IsFailure(value) ? static_cast<const char*>(value.pointer) : "";
}

ffabi::FfMixed PluginClient::Call(uint32_t code, ffabi::FfMixed input, void* instance) const {
    return call_(code, input, instance);
}

uint32_t PluginClient::Number(uint32_t code, uint32_t input, void* instance) const {
    return Call(code, ffabi::Number(input), instance).number;
}

// The result is the very pointer the plug-in returned, not a copy, so it is good only as long as
// the plug-in keeps that record.
const ffabi::InfoRecord* PluginClient::Info() const {
    return static_cast<const ffabi::InfoRecord*>(Call(ffabi::kGetInfo, ffabi::Number(0)).pointer);
}

const ffabi::ExtendedInfoRecord* PluginClient::ExtendedInfo() const {
    return static_cast<const ffabi::ExtendedInfoRecord*>(Call(ffabi::kGetExtendedInfo, ffabi::Number(0)).pointer);
}

// The raw number is handed back; comparing a status with kSuccess is left to the caller.
uint32_t PluginClient::Initialise() const { return Number(ffabi::kInitialise); }
uint32_t PluginClient::Deinitialise() const { return Number(ffabi::kDeinitialise); }
uint32_t PluginClient::Capability(uint32_t capability) const { return Number(ffabi::kGetPluginCaps, capability); }
uint32_t PluginClient::ParamCount() const { return Number(ffabi::kGetNumParameters); }

std::optional<std::string> PluginClient::ParamName(uint32_t index) const {
    const ffabi::FfMixed name = Call(ffabi::kGetParameterName, ffabi::Number(index));
    if (!name.pointer || IsFailure(name)) return std::nullopt;
    return AsText(name);
}

// Asks for the names one by one, so of two parameters with the same name the lower index wins. A
// name that cannot be had is an empty optional, which equals no text, and the search goes on.
std::optional<uint32_t> PluginClient::ParamIndex(std::string_view name) const {
    const uint32_t count = ParamCount();
    for (uint32_t index = 0; index < count; ++index) {
        if (ParamName(index) == name) return index;
    }
    return std::nullopt;
}

uint32_t PluginClient::ParamType(uint32_t index) const { return Number(ffabi::kGetParameterType, index); }

ffabi::FfMixed PluginClient::ParamDefault(uint32_t index) const {
    return Call(ffabi::kGetParameterDefault, ffabi::Number(index));
}

std::optional<ParamRange> PluginClient::Range(uint32_t index) const {
    ffabi::RangeRecord record{index, 0.0f, 0.0f};
    // The record carries the index in and the limits out. Without kSuccess the limits could still
    // be the zeros set above, so they are not handed on.
    if (Call(ffabi::kGetRange, ffabi::Pointer(&record)).number != ffabi::kSuccess) return std::nullopt;
    return ParamRange{record.min, record.max};
}

uint32_t PluginClient::ElementCount(uint32_t index, void* instance) const {
    return Number(ffabi::kGetNumParameterElements, index, instance);
}

std::optional<std::string> PluginClient::ElementName(uint32_t index, uint32_t element, void* instance) const {
    ffabi::ElementQueryRecord record{index, element};
    const ffabi::FfMixed name = Call(ffabi::kGetParameterElementName, ffabi::Pointer(&record), instance);
    if (!name.pointer || IsFailure(name)) return std::nullopt;
    return AsText(name);
}

float PluginClient::ElementValue(uint32_t index, uint32_t element, void* instance) const {
    ffabi::ElementQueryRecord record{index, element};
    return AsFloat(Call(ffabi::kGetParameterElementValue, ffabi::Pointer(&record), instance));
}

uint32_t PluginClient::Visibility(uint32_t index, void* instance) const {
    return Number(ffabi::kGetParameterVisibility, index, instance);
}

std::optional<std::string> PluginClient::QueryString(uint32_t code, uint32_t index, uint32_t bufferSize,
                                                     void* instance) const {
    // One spare zero beyond what the plug-in may write, since it writes no terminator.
    std::vector<char> buffer(bufferSize + 1, '\0');
    // The plug-in is told bufferSize, not the real length. With 16 there are 17 bytes, so a name
    // that fills all 16 still ends in a zero, where the string built below stops.
    ffabi::StringQueryRecord record{index, buffer.data(), bufferSize};
    if (Call(code, ffabi::Pointer(&record), instance).number != ffabi::kSuccess) return std::nullopt;
    return std::string(buffer.data());
}

// Takes no instance, unlike DisplayName, so it can be asked before Instantiate.
std::optional<std::string> PluginClient::Group(uint32_t index, uint32_t bufferSize) const {
    return QueryString(ffabi::kGetParameterGroup, index, bufferSize);
}

std::optional<std::string> PluginClient::DisplayName(void* instance, uint32_t index, uint32_t bufferSize) const {
    return QueryString(ffabi::kGetParameterDisplayName, index, bufferSize, instance);
}

void* PluginClient::Instantiate(const ffabi::ViewportRecord& viewport) const {
    const ffabi::FfMixed handle = Call(ffabi::kInstantiateGL, ffabi::Pointer(&viewport));
    // The failure code could pass for a non-null handle, so it becomes null and a caller has one
    // value to test for.
    return IsFailure(handle) ? nullptr : handle.pointer;
}

uint32_t PluginClient::Deinstantiate(void* instance) const {
    return Call(ffabi::kDeinstantiateGL, ffabi::Number(0), instance).number;
}

uint32_t PluginClient::SetParam(void* instance, uint32_t index, float value) const {
    ffabi::SetParamRecord record{index, FromFloat(value)};
    return Call(ffabi::kSetParameter, ffabi::Pointer(&record), instance).number;
}

// Uses the same code and record as SetParam, with an address in place of the float bits. Nothing
// here checks which of the two the parameter takes, so the caller has to know.
uint32_t PluginClient::SetParamText(void* instance, uint32_t index, const char* text) const {
    ffabi::SetParamRecord record{index, ffabi::Pointer(text)};
    return Call(ffabi::kSetParameter, ffabi::Pointer(&record), instance).number;
}

float PluginClient::GetParam(void* instance, uint32_t index) const {
    return AsFloat(Call(ffabi::kGetParameter, ffabi::Number(index), instance));
}

// Follows the answer as an address, so it is for text parameters only: the bits of a float value
// are no pointer. The text is copied before returning.
std::string PluginClient::GetParamText(void* instance, uint32_t index) const {
    return AsText(Call(ffabi::kGetParameter, ffabi::Number(index), instance));
}

std::string PluginClient::ParamDisplayText(void* instance, uint32_t index) const {
    return AsText(Call(ffabi::kGetParameterDisplay, ffabi::Number(index), instance));
}

// This neither binds the host framebuffer nor sets the viewport; a ScopedHostTarget around the
// call does both. The input points into frame, which must therefore live until the call returns.
uint32_t PluginClient::ProcessFrame(void* instance, FrameInput& frame) const {
    return Call(ffabi::kProcessOpenGL, frame.Mixed(), instance).number;
}

// A double does not fit the 32-bit number, so the address of the parameter itself is passed, which
// is gone once this returns.
uint32_t PluginClient::SetTime(void* instance, double seconds) const {
    return Call(ffabi::kSetTime, ffabi::Pointer(&seconds), instance).number;
}

uint32_t PluginClient::SetBeat(void* instance, float bpm, float barPhase) const {
    ffabi::BeatRecord record{bpm, barPhase};
    return Call(ffabi::kSetBeatInfo, ffabi::Pointer(&record), instance).number;
}

// Only the two pointers go into the record; the texts remain the caller's and must stay valid
// during the call.
uint32_t PluginClient::SetHostInfo(void* instance, const char* name, const char* version) const {
    ffabi::HostInfoRecord record{name, version};
    return Call(ffabi::kSetHostInfo, ffabi::Pointer(&record), instance).number;
}

uint32_t PluginClient::Resize(void* instance, const ffabi::ViewportRecord& viewport) const {
    return Call(ffabi::kResize, ffabi::Pointer(&viewport), instance).number;
}

}  // namespace qzhost

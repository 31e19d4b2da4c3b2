// The binary records and constants a host and a plug-in exchange through plugMain.
// Laid out exactly as the host expects them; shared with the headless host, so no
// plug-in internals belong here.
#pragma once
#include <cstdint>

namespace ffabi {

// Carries either a number or an address, with nothing inside to tell which; both sides must know
// it from the code of the call.
union FfMixed {
    uint32_t number;
    void* pointer;
};

constexpr uint32_t kSuccess = 0;
// All bits set, so small numbers returned in the same field are not mistaken for a failure.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// The first argument of PlugMainFn. Host and plug-in must agree on these values, so each is
// written out and the gaps stay; renumbering would make one side answer a different request.
enum Code : uint32_t {
    kGetInfo = 0,
    kDeinitialise = 2,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kGetExtendedInfo = 13,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialise = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileExtensions = 43,
    kGetFileExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetElementSeparator = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
    // Repeats the highest code above and has to move with it. A number below it may still fall in
    // a gap, such as 3 or 12.
    kLastCode = 51,
};

enum Capability : uint32_t {
    kCapSetTime = 5,
    kCapMinInputs = 10,
    kCapMaxInputs = 11,
    kCapTopLeftTextureOrientation = 16,
};

enum PluginType : uint32_t { kTypeEffect = 0, kTypeSource = 1, kTypeMixer = 2 };

enum ParamType : uint32_t {
    kParamBoolean = 0,
    kParamEvent = 1,
    kParamRed = 2,
    kParamGreen = 3,
    kParamBlue = 4,
    kParamXPos = 5,
    kParamYPos = 6,
    kParamStandard = 10,
    kParamOption = 11,
    kParamBuffer = 12,
    kParamInteger = 13,
    kParamFile = 14,
    kParamText = 100,
    kParamHue = 200,
    kParamSaturation = 201,
    kParamBrightness = 202,
    kParamAlpha = 203,
};

// Single bits, so one event can report several changes: visibility and value together are 0x05.
constexpr uint64_t kEventVisibility = 0x01;
constexpr uint64_t kEventDisplayName = 0x02;
constexpr uint64_t kEventValue = 0x04;

// The fields add up to 4 + 4 + 4 + 16 + 4 = 32 bytes without padding. A name that fills all 16
// characters leaves no room for a terminating zero, so readers must stop at the field's width.
struct InfoRecord {
    uint32_t apiMajor;
    uint32_t apiMinor;
    char id[4];
    char name[16];
    uint32_t type;
};

struct ExtendedInfoRecord {
    uint32_t versionMajor;
    uint32_t versionMinor;
    const char* description;
    const char* about;
    uint32_t extendedDataSize;
    void* extendedData;
};

struct ViewportRecord {
    uint32_t x, y, width, height;
};

struct TextureRecord {
    uint32_t width, height;
    uint32_t hardwareWidth, hardwareHeight;
    uint32_t handle;
};

// The inputs are an array of pointers to texture records, not an array of the records themselves.
struct FrameRecord {
    uint32_t inputCount;
    TextureRecord** inputs;
    uint32_t hostFbo;
};

// On a 64-bit platform four bytes of padding follow the index, because the union is aligned like a
// pointer; packing the record would move the value.
struct SetParamRecord {
    uint32_t index;
    FfMixed value;
};

struct BeatRecord {
    float bpm;
    float barPhase;
};

struct HostInfoRecord {
    const char* name;
    const char* version;
};

struct RangeRecord {
    uint32_t index;
    float min;
    float max;
};

struct StringQueryRecord {
    uint32_t index;
    char* buffer;
    uint32_t size;
};

struct ElementQueryRecord {
    uint32_t index;
    uint32_t element;
};

struct SetElementRecord {
    uint32_t index;
    uint32_t element;
    FfMixed value;
};

struct SeparatorQueryRecord {
    uint32_t index;
    uint32_t separator;
};

struct FileExtensionQueryRecord {
    uint32_t index;
    uint32_t extension;
};

struct ThumbnailRecord {
    uint32_t width;
    uint32_t height;
    void* pixels;
};

struct ParamEvent {
    uint32_t index;
    uint64_t flags;
};

struct ParamEventsRecord {
    uint32_t count;
    ParamEvent* events;
};

static_assert(sizeof(FfMixed) == sizeof(void*), "FfMixed travels as one machine word");
static_assert(sizeof(InfoRecord) == 32, "information record is 32 bytes");

using PlugMainFn = FfMixed (*)(uint32_t code, FfMixed input, void* instance);
using LogFn = void (*)(const char* text);

// The whole word is cleared first, as the number fills only half of it on a 64-bit platform and
// the rest would otherwise be undefined.
inline FfMixed Number(uint32_t n) {
    FfMixed m;
    m.pointer = nullptr;
    m.number = n;
    return m;
}

// The cast drops const only to fit the union; a receiver must not write through an address that
// was const here.
inline FfMixed Pointer(const void* p) {
    FfMixed m;
    m.pointer = const_cast<void*>(p);
    return m;
}

}  // namespace ffabi

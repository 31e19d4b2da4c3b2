// libFuzzer over plugMain: the bytes become a host's call sequence. Every function code 0..63 and any
// 32-bit one, live, released and null instances, records of every kind with hostile fields, parameter
// values anywhere, frames between them. What a host cannot get wrong without lying about memory stays
// true: a record's arrays and buffers are as long as its counts say, and the frame record names the
// framebuffer actually bound. Each input ends as a host quits: every instance released, then code 2.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzHost.h"

namespace {

using ffabi::FfMixed;

// Caps the steps taken from one input. A step that returns early still counts, and the closing
// releases and code 2 come on top of the 48.
constexpr size_t kMaxCalls = 48;
// Counts live instances only, so an input may create more than three in total as long as it
// releases some in between.
constexpr size_t kMaxInstances = 3;

// Set by LLVMFuzzerInitialize before the first input. The helpers below use it without a null
// check, so none of them may run earlier.
qzfuzz::FuzzHost* host = nullptr;

// Copies the bit pattern instead of converting the value, so 1.0f becomes 0x3F800000 and NaN
// payloads and the sign of zero survive the trip into a number field.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float AsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Picks from the table or, at one extra position, takes raw bits. The range includes its upper
// end: with 18 entries, picks 0 to 17 select a value and 18 turns the next 32 bits into a float,
// which may be any pattern.
float HostileFloat(FuzzedDataProvider& in) {
    static const float kValues[] = {
        0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 0.999f, 255.0f, 1e5f, 1e30f, -1e30f, 3.4e38f, -3.4e38f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::denorm_min(), -0.0f};
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kValues));
    if (pick < std::size(kValues)) return kValues[pick];
    return AsFloat(in.ConsumeIntegral<uint32_t>());
}

// The last entries sit on both sides of the signed limit and at the top of the unsigned range,
// where 0xFFFFFFFF plus one wraps to 0. The pick just past the table yields an arbitrary index.
uint32_t HostileIndex(FuzzedDataProvider& in) {
    static const uint32_t kValues[] = {0, 1, 2, 3, 4, 5, 7, 9, 12, 15, 16, 20, 25, 31, 32, 40, 64, 255,
                                       0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kValues));
    return pick < std::size(kValues) ? kValues[pick] : in.ConsumeIntegral<uint32_t>();
}

// Works like HostileIndex, with values that suit a width or height. 16384 is the largest side that
// HostileViewport still limits by area; 16385 is just beyond it.
uint32_t HostileSize(FuzzedDataProvider& in) {
    static const uint32_t kValues[] = {0,    1,    2,    3,     17,     64,          360,        720,
                                       1080, 4096, 8192, 16384, 16385, 0x7FFFFFFFu, 0xFFFFFFFFu};
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kValues));
    return pick < std::size(kValues) ? kValues[pick] : in.ConsumeIntegral<uint32_t>();
}

// Mostly one of the parameters or the index just past them; sometimes any index.
uint32_t ParamIndex(FuzzedDataProvider& in) {
    // One draw in four goes to HostileIndex. Otherwise the upper bound is ParamCount() itself, not
    // one less, so the first index beyond the list comes up regularly.
    if (in.ConsumeIntegralInRange(0, 3) == 0) return HostileIndex(in);
    return in.ConsumeIntegralInRange<uint32_t>(0, host->ParamCount());
}

// Sizes a driver would accept stay under a million pixels, so an input's run fits in memory and
// time; zero, one-pixel, very tall and impossible sizes pass unchanged.
ffabi::ViewportRecord HostileViewport(FuzzedDataProvider& in) {
    // A braced list is evaluated left to right, so the fields take their bytes in a fixed order
    // and a saved input replays with the same viewport.
    ffabi::ViewportRecord v{HostileIndex(in), HostileIndex(in), HostileSize(in), HostileSize(in)};
    // For example, 8192 x 4096 is 33,554,432 pixels, over the limit of 1,048,576, and becomes 8192
    // x 1, while 1080 x 720 is 777,600 and stays. If either side is above 16384 the record is left
    // alone.
    if (v.width <= 16384 && v.height <= 16384 && uint64_t(v.width) * v.height > (1u << 20)) v.height = 1;
    return v;
}

// Storage for the records and texts one call points into; lives until the call returns.
struct CallStorage {
    std::vector<char> text;
    std::vector<char> buffer;
    std::vector<ffabi::ParamEvent> events;
    // texturePointers holds addresses of these elements, so this vector must be complete before
    // the first address is taken and must not grow afterwards.
    std::vector<ffabi::TextureRecord> textures;
    std::vector<ffabi::TextureRecord*> texturePointers;
    // A call uses one record at a time, so they share storage. All members start at the same
    // address, which lets Describe recognise a record by comparing the input with the address of
    // the union.
    union {
        ffabi::ViewportRecord viewport;
        ffabi::SetParamRecord setParam;
        ffabi::BeatRecord beat;
        ffabi::HostInfoRecord hostInfo;
        ffabi::RangeRecord range;
        ffabi::StringQueryRecord stringQuery;
        ffabi::ElementQueryRecord elementQuery;
        ffabi::SetElementRecord setElement;
        ffabi::SeparatorQueryRecord separatorQuery;
        ffabi::FileExtensionQueryRecord extensionQuery;
        ffabi::ThumbnailRecord thumbnail;
        ffabi::ParamEventsRecord paramEvents;
        ffabi::FrameRecord frame;
        double seconds;
        unsigned char raw[64];
    } record;

    // Clears the whole union, not just one member, so fields that InputFor leaves unset, and the
    // raw bytes, reach the plug-in as zeros.
    CallStorage() { std::memset(&record, 0, sizeof record); }

    // Gives null one time in four, a text of 70000 characters one time in four, and otherwise up
    // to 80 characters from the input. Those may contain zero bytes, so a reader of C strings can
    // see a shorter text than was generated. The pointer is valid until text changes again.
    const char* Text(FuzzedDataProvider& in) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                return nullptr;
            case 1:
                text.assign(70000, 'x');
                break;
            default: {
                const std::string s = in.ConsumeRandomLengthString(80);
                text.assign(s.begin(), s.end());
            }
        }
        text.push_back('\0');
        return text.data();
    }

    // A buffer of exactly size bytes, or none.
    char* Buffer(FuzzedDataProvider& in, uint32_t size) {
        // The caller leaves the record's size as it was, so a null buffer can arrive together with
        // a size above zero.
        if (in.ConsumeBool()) return nullptr;
        // Size 0 still gets one byte, so the plug-in sees a real pointer with a zero size, a
        // different case from the null above.
        buffer.assign(size ? size : 1, '\0');
        return buffer.data();
    }
};

FfMixed SetParamInput(FuzzedDataProvider& in, CallStorage& s) {
    // The index comes first because it decides the form of the value: a text parameter must get a
    // pointer, since arbitrary float bits would be taken for an address.
    s.record.setParam.index = ParamIndex(in);
    if (host->IsTextParameter(s.record.setParam.index))
        s.record.setParam.value = ffabi::Pointer(s.Text(in));
    else
        s.record.setParam.value = ffabi::Number(FloatBits(HostileFloat(in)));
    return ffabi::Pointer(&s.record.setParam);
}

// Starts from a copy of a real record and spoils at most one aspect of it; five of the eight draws
// change nothing. The host's own records stay intact. The texture list must not be empty, or
// size() - 1 would wrap.
ffabi::TextureRecord HostileTexture(FuzzedDataProvider& in) {
    const auto& textures = host->Textures();
    ffabi::TextureRecord t = textures[in.ConsumeIntegralInRange<size_t>(0, textures.size() - 1)];
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            const auto& missing = host->MissingTextures();
            t.handle = missing[in.ConsumeIntegralInRange<size_t>(0, missing.size() - 1)];
            break;
        }
        case 1:
            // Only the picture size changes here, so it can exceed the hardware size that still
            // describes the real texture; the next case does the reverse.
            t.width = HostileSize(in);
            t.height = HostileSize(in);
            break;
        case 2:
            t.hardwareWidth = HostileSize(in);
            t.hardwareHeight = HostileSize(in);
            break;
        default:
            break;
    }
    return t;
}

// Code 17's record: up to three inputs, any of them null; or a count with no array at all.
void FrameInput(FuzzedDataProvider& in, CallStorage& s, GLuint hostFramebuffer) {
    const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    // All textures are stored before the next loop takes their addresses. Merging the loops would
    // let a later push_back move the elements and leave earlier pointers dangling.
    for (uint32_t i = 0; i < count; ++i) s.textures.push_back(HostileTexture(in));
    for (uint32_t i = 0; i < count; ++i)
        s.texturePointers.push_back(in.ConsumeIntegralInRange(0, 9) == 0 ? nullptr : &s.textures[i]);
    // Gives a count of zero a real array with one null entry, because data() of an empty vector
    // may itself be null.
    if (count == 0) s.texturePointers.push_back(nullptr);
    // One time in 16 the array is withheld and the count becomes 1 to 3, whatever was built above,
    // so the count promises inputs that the null pointer does not deliver.
    const bool noArray = in.ConsumeIntegralInRange(0, 15) == 0;
    s.record.frame = {noArray ? in.ConsumeIntegralInRange<uint32_t>(1, 3) : count,
                      noArray ? nullptr : s.texturePointers.data(), hostFramebuffer};
}

// The input of any other code, shaped as that code reads it.
FfMixed InputFor(uint32_t code, FuzzedDataProvider& in, CallStorage& s) {
    // Any code handled here can get null in place of its record, one time in 16.
    if (in.ConsumeIntegralInRange(0, 15) == 0) return ffabi::Pointer(nullptr);
    auto& r = s.record;
    switch (code) {
        case ffabi::kSetParameter:
            return SetParamInput(in, s);
        case ffabi::kInstantiateGL:
        case ffabi::kResize:
            r.viewport = HostileViewport(in);
            return ffabi::Pointer(&r.viewport);
        case ffabi::kSetTime: {
            static const double kSeconds[] = {0.0, 1.0 / 60, 604800.0, -1.0, 1e300, -1e300,
                                              std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN()};
            const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kSeconds));
            // ConsumeFloatingPoint returns finite values, so infinity and NaN come only from the
            // table.
            r.seconds = pick < std::size(kSeconds) ? kSeconds[pick] : in.ConsumeFloatingPoint<double>();
            return ffabi::Pointer(&r.seconds);
        }
        case ffabi::kSetBeatInfo:
            r.beat = {HostileFloat(in), HostileFloat(in)};
            return ffabi::Pointer(&r.beat);
        case ffabi::kSetHostInfo:
            r.hostInfo.name = s.Text(in);
            r.hostInfo.version = in.ConsumeBool() ? "7.19.2" : nullptr;
            return ffabi::Pointer(&r.hostInfo);
        case ffabi::kGetRange:
            r.range.index = ParamIndex(in);
            return ffabi::Pointer(&r.range);
        case ffabi::kGetParameterGroup:
        case ffabi::kGetParameterDisplayName: {
            r.stringQuery.index = ParamIndex(in);
            // The buffer is made from this same size, so the record never claims more bytes than
            // exist. Sizes from 0 up also exercise the cutting of long names.
            r.stringQuery.size = in.ConsumeIntegralInRange<uint32_t>(0, 300);
            r.stringQuery.buffer = s.Buffer(in, r.stringQuery.size);
            return ffabi::Pointer(&r.stringQuery);
        }
        case ffabi::kGetParameterElementName:
        case ffabi::kGetParameterElementValue:
            r.elementQuery = {ParamIndex(in), HostileIndex(in)};
            return ffabi::Pointer(&r.elementQuery);
        case ffabi::kSetParameterElementValue:
            r.setElement = {ParamIndex(in), HostileIndex(in), ffabi::Number(FloatBits(HostileFloat(in)))};
            return ffabi::Pointer(&r.setElement);
        case ffabi::kGetElementSeparator:
            r.separatorQuery = {HostileIndex(in), HostileIndex(in)};
            return ffabi::Pointer(&r.separatorQuery);
        case ffabi::kGetFileExtension:
            r.extensionQuery = {HostileIndex(in), HostileIndex(in)};
            return ffabi::Pointer(&r.extensionQuery);
        case ffabi::kGetThumbnail: {
            r.thumbnail.width = in.ConsumeIntegralInRange<uint32_t>(0, 64);
            r.thumbnail.height = in.ConsumeIntegralInRange<uint32_t>(0, 64);
            // Four bytes a pixel, so at most 64 x 64 x 4 = 16384 bytes. If either side is 0,
            // Buffer still supplies one byte or null.
            r.thumbnail.pixels = s.Buffer(in, r.thumbnail.width * r.thumbnail.height * 4);
            return ffabi::Pointer(&r.thumbnail);
        }
        case ffabi::kGetParameterEvents: {
            r.paramEvents.count = in.ConsumeIntegralInRange<uint32_t>(0, 40);
            // Keeps at least one element so that data() is not null when the count is 0; the count
            // itself stays 0.
            s.events.assign(r.paramEvents.count ? r.paramEvents.count : 1, ffabi::ParamEvent{});
            r.paramEvents.events = in.ConsumeBool() ? nullptr : s.events.data();
            return ffabi::Pointer(&r.paramEvents);
        }
        // Code 17 does not get here from Step, which builds its record with FrameInput.
        default:
            // A number, or a record of zeros for a code that should not read one.
            return in.ConsumeBool() ? ffabi::Number(ParamIndex(in)) : ffabi::Pointer(r.raw);
    }
}

// QZ_FUZZ_TRACE=1 prints each call before it is made, so a finding reads as a call sequence.
const bool kTrace = std::getenv("QZ_FUZZ_TRACE") != nullptr;

std::string Hex(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", n);
    return text;
}

// Prints the bits as well because six decimals hide small values: the smallest denormal shows as
// 0.000000 but has bits 0x1.
std::string Float(float value) { return std::to_string(value) + " (bits " + Hex(FloatBits(value)) + ")"; }

std::string Texture(const ffabi::TextureRecord* t) {
    if (!t) return "null";
    return "{" + std::to_string(t->width) + "x" + std::to_string(t->height) + " in " +
           std::to_string(t->hardwareWidth) + "x" + std::to_string(t->hardwareHeight) + ", name " +
           std::to_string(t->handle) + "}";
}

// The record a call points at, as far as the harness knows its shape.
std::string Describe(uint32_t code, FfMixed input, const CallStorage& s) {
    const auto& r = s.record;
    // True when the input is the address of the record in this storage; plain numbers and null
    // fail the test and go to the 0xFFFFFFFF case instead of being read as a record.
    const bool points = input.pointer == &r;
    switch (points ? code : 0xFFFFFFFFu) {
        case ffabi::kSetParameter: {
            const std::string name = "parameter " + std::to_string(r.setParam.index) + " = ";
            // Uses the same test as SetParamInput, so the value is read back in the form in which
            // it was written.
            if (!host->IsTextParameter(r.setParam.index)) return name + Float(AsFloat(r.setParam.value.number));
            const auto* text = static_cast<const char*>(r.setParam.value.pointer);
            return name + (text ? "text of " + std::to_string(std::strlen(text)) + " chars" : "null text");
        }
        case ffabi::kProcessOpenGL: {
            std::string text = std::to_string(r.frame.inputCount) + " inputs";
            // Must come before the loop: without an array the count is still 1 to 3, and indexing
            // would read through null.
            if (!r.frame.inputs) return text + ", no array";
            for (uint32_t i = 0; i < r.frame.inputCount; ++i) text += ", " + Texture(r.frame.inputs[i]);
            return text + ", host framebuffer " + std::to_string(r.frame.hostFbo);
        }
        case ffabi::kInstantiateGL:
        case ffabi::kResize:
            return "viewport " + Hex(r.viewport.x) + "," + Hex(r.viewport.y) + " " + Hex(r.viewport.width) + "x" +
                   Hex(r.viewport.height);
        case ffabi::kSetTime:
            return "seconds " + std::to_string(r.seconds);
        case ffabi::kSetBeatInfo:
            return "bpm " + Float(r.beat.bpm) + ", bar phase " + Float(r.beat.barPhase);
        case 0xFFFFFFFFu:
            // A zero number and a null pointer look the same in the union, so they share one
            // wording.
            return input.pointer ? "number " + Hex(input.number) : "0 or null";
        default:
            return "record";
    }
}

// Holds the instances of one input. Step draws a call, makes it, and moves handles between the two
// lists, from which PickInstance chooses the target of later calls.
class Session {
public:
    void Run(FuzzedDataProvider& in) {
        // Checked only between steps: if the bytes run out inside one, the provider returns the
        // lowest allowed values and the step still completes.
        for (size_t n = 0; n < kMaxCalls && in.remaining_bytes() > 0; ++n) Step(in);
        // Calls the host directly, not through Step, so Forget does not erase from live_ while
        // this loop walks it.
        for (void* instance : live_) host->Call(ffabi::kDeinstantiateGL, ffabi::Pointer(nullptr), instance);
        host->Call(ffabi::kDeinitialise, ffabi::Number(0), nullptr);
    }

private:
    // Three picks in four aim at a live instance. If that list is empty they fall through to the
    // released ones, and then to null. With three live instances, pick 100 gives index 100 % 3 =
    // 1. Picks 240 to 254 give null, and 255 a made-up address.
    void* PickInstance(FuzzedDataProvider& in) {
        const uint8_t pick = in.ConsumeIntegral<uint8_t>();
        if (pick < 192 && !live_.empty()) return live_[pick % live_.size()];
        if (pick < 240 && !released_.empty()) return released_[pick % released_.size()];
        return pick == 255 ? reinterpret_cast<void*>(uintptr_t{0x10}) : nullptr;
    }

    void Step(FuzzedDataProvider& in) {
        // Splits the byte into weighted bands: 64 of 256 values name a code directly, 64 draw a
        // frame, 32 set a parameter, and the last 16 take any 32-bit code. Frames and parameters
        // thus come up far more often than an even draw would allow.
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        uint32_t code;
        if (op < 64)
            code = op;
        else if (op < 128)
            code = ffabi::kProcessOpenGL;
        else if (op < 160)
            code = ffabi::kSetParameter;
        else if (op < 184)
            code = ffabi::kInstantiateGL;
        else if (op < 200)
            code = ffabi::kDeinstantiateGL;
        else if (op < 216)
            code = ffabi::kResize;
        else if (op < 240)
            code = in.ConsumeBool() ? ffabi::kSetTime : ffabi::kSetBeatInfo;
        else
            code = in.ConsumeIntegral<uint32_t>();

        CallStorage storage;
        // Tests the code, not the band, so a creation reached by its plain number is limited too.
        if (code == ffabi::kInstantiateGL && live_.size() >= kMaxInstances) return;
        void* instance = code == ffabi::kInstantiateGL ? nullptr : PickInstance(in);
        if (code == ffabi::kProcessOpenGL) {
            const size_t target = in.ConsumeIntegralInRange<size_t>(0, host->TargetCount() - 1);
            // The record gets the name of the same target that Frame binds below; both must use
            // one index for the record to stay truthful.
            FrameInput(in, storage, host->TargetName(target));
            // Traced before the call, so the last line printed is the call that crashed.
            Trace(code, ffabi::Pointer(&storage.record.frame), instance, storage,
                  " into target " + std::to_string(target));
            host->Frame(target, storage.record.frame, instance);
            return;
        }
        const FfMixed input = InputFor(code, in, storage);
        Trace(code, input, instance, storage, "");
        const FfMixed result = host->Call(code, input, instance);
        // Failure arrives as a number in the same union, so the pointer is compared with the
        // pointer view of kFail as well as with null. Anything else counts as an instance and must
        // be released later.
        if (code == ffabi::kInstantiateGL && result.pointer && result.pointer != ffabi::Number(ffabi::kFail).pointer)
            live_.push_back(result.pointer);
        // Done whatever the plug-in answered, so a handle is treated as released after one
        // attempt. Null, made-up or already released handles are not in live_, and Forget leaves
        // the lists alone.
        if (code == ffabi::kDeinstantiateGL) Forget(instance);
    }

    void Trace(uint32_t code, FfMixed input, void* instance, const CallStorage& s, const std::string& more) const {
        if (!kTrace) return;
        std::string who = "null";
        for (size_t i = 0; i < live_.size(); ++i)
            if (live_[i] == instance) who = "live " + std::to_string(i);
        for (size_t i = 0; i < released_.size(); ++i)
            if (released_[i] == instance) who = "released " + std::to_string(i);
        // A pointer found in neither list is the fixed address from PickInstance.
        if (instance && who == "null") who = "made-up";
        std::fprintf(stderr, "code %u, instance %s: %s%s\n", code, who.c_str(), Describe(code, input, s).c_str(),
                     more.c_str());
    }

    void Forget(void* instance) {
        for (size_t i = 0; i < live_.size(); ++i)
            if (live_[i] == instance) {
                live_.erase(live_.begin() + i);
                // Kept so that later steps can call into a released instance or release it twice.
                // Run does not release these again at the end.
                released_.push_back(instance);
                // Leaves at once, because the erase has shifted the elements behind i.
                return;
            }
    }

    std::vector<void*> live_;
    std::vector<void*> released_;
};

}  // namespace

// libFuzzer calls this once before any input. The static object is built on that call and lives
// until the process exits, so all inputs share one context and one loaded plug-in.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static qzfuzz::FuzzHost instance;
    host = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // A fresh Session for each input starts with empty lists, so handles from an earlier input are
    // not reused.
    Session().Run(in);
    return 0;
}

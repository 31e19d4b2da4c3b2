/*
 * Turns a host's numeric function codes into calls on plug-in objects and packs each answer into
 * one FfMixed. PluginInfo fills the process-wide records and the factory; Dispatch then routes a
 * code to those records, to the prototype, or to an instance looked up by its handle. The
 * prototype answers questions about parameters before an instance exists and supplies the defaults
 * that Instantiate replays into a new object. An instance can be reached from its insertion at the
 * end of Instantiate until its removal at the start of Deinstantiate. Registration has to come
 * first, since without a factory neither the prototype nor an instance can be made.
 */
#include "ffgl/PlugMain.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "ffgl/GL.h"

using ffabi::FfMixed;
using ffabi::Number;
using ffabi::Pointer;

namespace ffglkit {
namespace {

// A host may render instances on several threads, one GL context each: the prototype and the set of
// live instances change only under the mutex. The prototype, once made, lives as long as the library:
// callers use it after the lock is released and hosts keep the name and default texts it hands out.
struct ProcessState {
    std::mutex mutex;
    // The host receives the addresses of this record and the next, so both must stay in place for
    // as long as it may read them.
    ffabi::InfoRecord info{};
    ffabi::ExtendedInfoRecord extended{};
    // Null until PluginInfo has run; CreateObject then returns null and the calls that need an
    // object fail.
    Factory factory = nullptr;
    std::unique_ptr<CFFGLPlugin> prototype;
    // Raw pointers, because the set owns nothing: Instantiate gives up its unique_ptr for the
    // entry and Deinstantiate deletes the object.
    std::unordered_set<CFFGLPlugin*> instances;
    ffabi::LogFn log = nullptr;
};

// A function-local static is built on first use, so a PluginInfo constructed during static
// initialisation finds it ready whatever the order of the source files.
ProcessState& State() {
    static ProcessState state;
    return state;
}

// Floats cross the interface as their bit pattern in the number field, not as a converted integer:
// 0.5f travels as 0x3F000000, where a cast would give 0. The memcpy avoids the undefined behaviour
// of reading a float through an integer pointer.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const FfMixed kFailResult = Number(ffabi::kFail);
const FfMixed kSuccessResult = Number(ffabi::kSuccess);

CFFGLPlugin* CreateObject() {
    CFFGLPlugin* object = nullptr;
    if (!State().factory || State().factory(&object) != FF_SUCCESS) {
        // A factory may report failure after it has already stored an object; deleting a null
        // pointer does nothing.
        delete object;
        return nullptr;
    }
    return object;
}

CFFGLPlugin* Prototype() {
    ProcessState& s = State();
    // The factory runs with the mutex held, so two threads cannot build two prototypes. A plug-in
    // constructor must therefore not call back into Prototype or LiveInstance, as std::mutex is
    // not recursive. A failed creation stores null and the next call tries again.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.prototype) s.prototype.reset(CreateObject());
    return s.prototype.get();
}

// Null for a handle that is not a live instance, so a stale or made-up handle never reaches memory.
CFFGLPlugin* LiveInstance(void* handle) {
    // The handle is compared as an address with the members of the set and is not dereferenced
    // here.
    auto* object = static_cast<CFFGLPlugin*>(handle);
    ProcessState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return handle && s.instances.count(object) ? object : nullptr;
}

// For queries a host may make with or without an instance; an unknown handle gets the prototype's
// answer instead of a failure.
CFFGLPlugin* InstanceOrPrototype(void* handle) {
    CFFGLPlugin* live = LiveInstance(handle);
    return live ? live : Prototype();
}

FfMixed CopyText(const std::string& text, const ffabi::StringQueryRecord* query) {
    // As the FFGL SDK answers: a buffer of no size is a failure, not an empty success.
    if (!query || !query->buffer || query->size == 0) return kFailResult;
    // The terminator goes in just when room is left: "Blur" in a buffer of 16 copies 4 bytes and
    // ends at index 4, while in a buffer of 4 it fills all the bytes and the reader has to stop at
    // the size.
    const size_t n = std::min<size_t>(text.size(), query->size);
    std::memcpy(query->buffer, text.data(), n);
    // Not every host zero-fills its buffer first.
    if (n < query->size) query->buffer[n] = '\0';
    return kSuccessResult;
}

// Steps run from the cheapest to undo to the most costly: until InitGL the unique_ptr alone cleans
// up, after it DeInitGL is needed too.
FfMixed Instantiate(const ffabi::ViewportRecord* viewport) {
    if (!viewport) return kFailResult;
    CFFGLPlugin* prototype = Prototype();
    if (!prototype) return kFailResult;
    std::unique_ptr<CFFGLPlugin> object(CreateObject());
    if (!object) return kFailResult;
    // Both objects come from the same factory, so an index means the same parameter in each. Going
    // through the setters applies their checks to the defaults: an option with three labels and
    // default 5 starts at 0, and a default that is not finite is refused, which abandons the
    // instance.
    for (uint32_t i = 0; i < prototype->GetNumParams(); ++i) {
        const ffglqs::Param* p = prototype->GetParam(i);
        const FFResult r = p->IsText() ? object->SetTextParameter(i, p->GetDefaultText())
                                       : object->SetFloatParameter(i, p->GetDefault());
        if (r != FF_SUCCESS) return kFailResult;
    }
    // GLEW's function pointers are null until resolved, so this has to precede the first GL work
    // in InitGL.
    if (!ffglex::EnsureGlEntryPoints()) return kFailResult;
    if (object->InitGL(viewport) != FF_SUCCESS) {
        // InitGL can stop halfway, so DeInitGL must cope with resources that were not created or
        // are already released.
        object->DeInitGL();
        return kFailResult;
    }
    object->SetViewport(*viewport);
    CFFGLPlugin* handle = object.release();
    ProcessState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Inserted last, so another thread cannot look up an instance that is still being set up.
    s.instances.insert(handle);
    return Pointer(handle);
}

FfMixed Deinstantiate(CFFGLPlugin* object) {
    {
        ProcessState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Removed before the teardown, so a later lookup of this handle already fails. The lock
        // ends with this block, and the GL work below does not hold up other threads.
        s.instances.erase(object);
    }
    // Pairs the Connect made by an explicit code or by the first frame, and does so while the GL
    // resources still exist.
    if (object->IsConnected()) {
        object->Disconnect();
        object->SetConnected(false);
    }
    object->DeInitGL();
    delete object;
    return kSuccessResult;
}

// Reports parameters with pending events in index order. Without an array it just counts them and
// clears nothing, so a host can size its array and ask again.
FfMixed ParameterEvents(CFFGLPlugin* object, ffabi::ParamEventsRecord* record) {
    if (!record) return kFailResult;
    // Runs before the flags are read, so an event raised in it is part of this same answer.
    object->OnParamEvents();
    uint32_t written = 0;
    for (uint32_t i = 0; i < object->GetNumParams(); ++i) {
        ffglqs::Param* p = object->GetParam(i);
        if (p->PendingEvents() == 0) continue;
        if (record->events) {
            // Parameters that do not fit keep their flags for the next call: with three pending
            // and room for two, this call returns 2 and the third stays pending.
            if (written >= record->count) break;
            record->events[written] = {i, p->PendingEvents()};
            p->ClearEvents();
        }
        ++written;
    }
    record->count = written;
    return kSuccessResult;
}

FfMixed Capability(uint32_t cap) {
    switch (cap) {
        case ffabi::kCapSetTime:
            return Number(1);
        case ffabi::kCapMinInputs: {
            const CFFGLPlugin* p = Prototype();
            return p ? Number(p->GetMinInputs()) : kFailResult;
        }
        case ffabi::kCapMaxInputs: {
            const CFFGLPlugin* p = Prototype();
            return p ? Number(p->GetMaxInputs()) : kFailResult;
        }
        default:
            // An unlisted capability is answered with 0, meaning not supported, rather than with
            // the failure code.
            return Number(0);
    }
}

// Codes answered from the parameter list of the prototype (or of the given instance).
FfMixed ParameterQuery(uint32_t code, FfMixed input, CFFGLPlugin* plugin) {
    if (!plugin) return kFailResult;
    switch (code) {
        case ffabi::kGetNumParameters:
            return Number(plugin->GetNumParams());
        case ffabi::kGetParameterName: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            // Queries that answer with a pointer signal an unknown index by null, those that
            // answer with a number by the failure code.
            return Pointer(p ? p->GetName().c_str() : nullptr);
        }
        case ffabi::kGetParameterDefault: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            if (!p) return kFailResult;
            // The answer does not say which member of FfMixed is filled; the caller has to know
            // the parameter's type to read it.
            return p->IsText() ? Pointer(p->GetDefaultText()) : Number(FloatBits(p->GetDefault()));
        }
        case ffabi::kGetParameterType: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            return p ? Number(p->GetType()) : kFailResult;
        }
        case ffabi::kGetParameterUsage: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            return p ? Number(p->GetUsage()) : kFailResult;
        }
        case ffabi::kGetParameterVisibility: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            return p ? Number(p->IsVisible() ? 1 : 0) : kFailResult;
        }
        case ffabi::kGetNumParameterElements: {
            const ffglqs::Param* p = plugin->GetParam(input.number);
            return p ? Number(p->ElementCount()) : kFailResult;
        }
        case ffabi::kGetParameterElementName: {
            const auto* q = static_cast<const ffabi::ElementQueryRecord*>(input.pointer);
            const ffglqs::Param* p = q ? plugin->GetParam(q->index) : nullptr;
            return Pointer(p ? p->ElementName(q->element) : nullptr);
        }
        case ffabi::kGetParameterElementValue: {
            const auto* q = static_cast<const ffabi::ElementQueryRecord*>(input.pointer);
            const ffglqs::Param* p = q ? plugin->GetParam(q->index) : nullptr;
            float value = 0.0f;
            return p && p->ElementValue(q->element, &value) ? Number(FloatBits(value)) : kFailResult;
        }
        case ffabi::kGetRange: {
            auto* r = static_cast<ffabi::RangeRecord*>(input.pointer);
            if (!r) return kFailResult;
            const ffglqs::Param* p = plugin->GetParam(r->index);
            // An unknown index still succeeds, with the range 0 to 1 that a plain Param has.
            r->min = p ? p->GetMin() : 0.0f;
            r->max = p ? p->GetMax() : 1.0f;
            return kSuccessResult;
        }
        case ffabi::kGetParameterGroup: {
            const auto* q = static_cast<const ffabi::StringQueryRecord*>(input.pointer);
            const ffglqs::Param* p = q ? plugin->GetParam(q->index) : nullptr;
            return p ? CopyText(p->GetGroup(), q) : kFailResult;
        }
        case ffabi::kGetParameterDisplayName: {
            const auto* q = static_cast<const ffabi::StringQueryRecord*>(input.pointer);
            const ffglqs::Param* p = q ? plugin->GetParam(q->index) : nullptr;
            return p ? CopyText(p->GetDisplayName(), q) : kFailResult;
        }
        default:
            return kFailResult;
    }
}

// Codes that act on a live instance.
FfMixed InstanceCall(uint32_t code, FfMixed input, CFFGLPlugin* object) {
    switch (code) {
        case ffabi::kGetParameterDisplay: {
            if (!object->GetParam(input.number)) return kFailResult;
            // GetParameterDisplay returns a temporary string whose characters are gone after this
            // statement, so the pointer for the host comes from KeepDisplayText instead.
            return Pointer(object->KeepDisplayText(object->GetParameterDisplay(input.number)));
        }
        case ffabi::kSetParameter: {
            const auto* r = static_cast<const ffabi::SetParamRecord*>(input.pointer);
            const ffglqs::Param* p = r ? object->GetParam(r->index) : nullptr;
            if (!p) return kFailResult;
            // The parameter's type decides which member of the value is read; taking a float's
            // bits for a text pointer would read arbitrary memory.
            return Number(p->IsText()
                              ? object->SetTextParameter(r->index, static_cast<const char*>(r->value.pointer))
                              : object->SetFloatParameter(r->index, BitsToFloat(r->value.number)));
        }
        case ffabi::kGetParameter: {
            const ffglqs::Param* p = object->GetParam(input.number);
            if (!p) return kFailResult;
            return p->IsText() ? Pointer(object->GetTextParameter(input.number))
                               : Number(FloatBits(object->GetFloatParameter(input.number)));
        }
        case ffabi::kGetInputStatus:
            return Number(object->GetInputStatus(input.number));
        case ffabi::kProcessOpenGL: {
            const auto* frame = static_cast<const ffabi::FrameRecord*>(input.pointer);
            if (!frame) return kFailResult;
            // A host that sends no connect code is connected by its first frame, and one that has
            // disconnected is connected again by its next frame.
            if (!object->IsConnected()) {
                object->Connect();
                object->SetConnected(true);
            }
            return Number(object->ProcessOpenGL(frame));
        }
        case ffabi::kDeinstantiateGL:
            return Deinstantiate(object);
        case ffabi::kSetTime: {
            const auto* seconds = static_cast<const double*>(input.pointer);
            return seconds ? Number(object->SetTime(*seconds)) : kFailResult;
        }
        case ffabi::kConnect:
            // Unlike the frame path this does not test the flag, so a repeated code calls Connect
            // again.
            object->Connect();
            object->SetConnected(true);
            return kSuccessResult;
        case ffabi::kDisconnect:
            object->Disconnect();
            object->SetConnected(false);
            return kSuccessResult;
        case ffabi::kResize:
            return Number(object->Resize(static_cast<const ffabi::ViewportRecord*>(input.pointer)));
        case ffabi::kSetParameterElementValue: {
            const auto* r = static_cast<const ffabi::SetElementRecord*>(input.pointer);
            ffglqs::Param* p = r ? object->GetParam(r->index) : nullptr;
            // Element values go straight to the parameter and bypass the instance's own setters.
            return p && p->SetElementValue(r->element, BitsToFloat(r->value.number)) ? kSuccessResult : kFailResult;
        }
        case ffabi::kSetBeatInfo: {
            const auto* r = static_cast<const ffabi::BeatRecord*>(input.pointer);
            if (!r) return kFailResult;
            object->SetBeatInfo(r->bpm, r->barPhase);
            return kSuccessResult;
        }
        case ffabi::kSetHostInfo: {
            const auto* r = static_cast<const ffabi::HostInfoRecord*>(input.pointer);
            if (!r) return kFailResult;
            object->SetHostInfo(r->name, r->version);
            return kSuccessResult;
        }
        case ffabi::kSetSampleRate:
            object->SetSampleRate(input.number);
            return kSuccessResult;
        case ffabi::kGetThumbnail: {
            auto* r = static_cast<ffabi::ThumbnailRecord*>(input.pointer);
            // No thumbnail is offered; the size is zeroed as well, for a host that reads the
            // record despite the failure.
            if (r) r->width = r->height = 0;
            return kFailResult;
        }
        case ffabi::kGetParameterEvents:
            return ParameterEvents(object, static_cast<ffabi::ParamEventsRecord*>(input.pointer));
        default:
            return kFailResult;
    }
}

// Sorts codes by what they need: nothing but the records, the prototype, or a live instance. A
// code without a case of its own falls to the default and so needs a live handle.
FfMixed DispatchUnchecked(uint32_t code, FfMixed input, void* instance) {
    ProcessState& s = State();
    switch (code) {
        case ffabi::kGetInfo:
            // Answered without creating the prototype, so a host can identify the plug-in before
            // its factory has run.
            return Pointer(&s.info);
        case ffabi::kGetExtendedInfo:
            return Pointer(&s.extended);
        case ffabi::kInitialise:
            return Prototype() ? kSuccessResult : kFailResult;
        case ffabi::kDeinitialise:
            // The prototype is kept (see ProcessState): it holds no GL object and never changes, so a
            // later code 34 finds it as a new one would be.
            return kSuccessResult;
        case ffabi::kGetPluginCaps:
            return Capability(input.number);
        case ffabi::kGetPluginShortName: {
            CFFGLPlugin* p = Prototype();
            return Pointer(p ? p->GetShortName() : nullptr);
        }
        case ffabi::kGetNumFileExtensions:
            return Prototype() ? Number(0) : kFailResult;
        case ffabi::kGetFileExtension:
        case ffabi::kGetNumElementSeparators:
            return Number(0);
        case ffabi::kGetElementSeparator:
        case ffabi::kEnablePluginCap:
            return kFailResult;
        case ffabi::kGetNumParameters:
        case ffabi::kGetParameterName:
        case ffabi::kGetParameterDefault:
        case ffabi::kGetParameterType:
        case ffabi::kGetParameterUsage:
        case ffabi::kGetRange:
        case ffabi::kGetParameterGroup:
            return ParameterQuery(code, input, Prototype());
        case ffabi::kGetParameterDisplayName:
            // No fallback to the prototype here: without a live instance ParameterQuery receives
            // null and fails.
            return ParameterQuery(code, input, LiveInstance(instance));
        case ffabi::kGetNumParameterElements:
        case ffabi::kGetParameterElementName:
        case ffabi::kGetParameterElementValue:
        case ffabi::kGetParameterVisibility:
            return ParameterQuery(code, input, InstanceOrPrototype(instance));
        case ffabi::kInstantiateGL:
            return Instantiate(static_cast<const ffabi::ViewportRecord*>(input.pointer));
        default: {
            CFFGLPlugin* object = LiveInstance(instance);
            return object ? InstanceCall(code, input, object) : kFailResult;
        }
    }
}

// Fills a fixed-width field that is zero-padded but has no terminator when the text takes the full
// width: "ABCD" in a width of 4 leaves no zero. A null text gives an all-zero field.
void CopyField(char* out, size_t width, const char* text) {
    std::memset(out, 0, width);
    for (size_t i = 0; i < width && text && text[i] != '\0'; ++i) out[i] = text[i];
}

}  // namespace

PluginInfo::PluginInfo(const PluginRegistration& r) {
    ProcessState& s = State();
    s.info.apiMajor = r.apiMajor;
    s.info.apiMinor = r.apiMinor;
    CopyField(s.info.id, sizeof s.info.id, r.id);
    CopyField(s.info.name, sizeof s.info.name, r.name);
    s.info.type = r.type;
    s.extended = {r.versionMajor, r.versionMinor, r.description, r.about, 0, nullptr};
    s.factory = r.factory;
}

// An exception such as std::bad_alloc from a string reaches the host as the ordinary failure
// number.
FfMixed Dispatch(uint32_t code, FfMixed input, void* instance) {
    try {
        return DispatchUnchecked(code, input, instance);
    } catch (...) {
        // Nothing may unwind into the host.
        return kFailResult;
    }
}

std::string RegisteredName() {
    // The search stays inside the array because a name that fills the field has no terminator to
    // find.
    const auto& name = State().info.name;
    return std::string(name, std::find(std::begin(name), std::end(name), '\0'));
}

void SetLogCallback(ffabi::LogFn log) { State().log = log; }

}  // namespace ffglkit

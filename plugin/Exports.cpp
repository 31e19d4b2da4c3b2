/*
 * Forwards both C entry points straight to ffglkit, keeping no state of its own.
 */
#include "ffgl/PlugMain.h"
#include "platform/Export.h"

QZ_EXPORT ffabi::FfMixed QZ_CALL plugMain(uint32_t code, ffabi::FfMixed input, void* instance) {
    return ffglkit::Dispatch(code, input, instance);
}

QZ_EXPORT void QZ_CALL SetLogCallback(ffabi::LogFn log) { ffglkit::SetLogCallback(log); }

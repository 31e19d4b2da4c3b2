#include <new>

#include "effects/RAZO_Zentrelle.h"
#include "ffgl/PlugMain.h"

namespace {

FFResult CreateZentrelle(CFFGLPlugin** instance) {
    *instance = new (std::nothrow) RAZO_Zentrelle();
    return *instance ? FF_SUCCESS : FF_FAIL;
}

// Built at load: no GL, no files.
const ffglkit::PluginInfo kInfo({"QN7T", "Qor Zentrelle", 2, 1, QZ_VERSION_MAJOR, QZ_VERSION_MINOR, ffabi::kTypeEffect, "", "", CreateZentrelle});

}  // namespace

/*
 * Describes the memory probe as an effect plug-in whose factory reports a failed allocation as
 * FF_FAIL.
 */
#include <new>

#include "ffgl/PlugMain.h"
#include "tests/memory/MemoryProbe.h"

namespace {

FFResult CreateProbe(CFFGLPlugin** instance) {
    *instance = new (std::nothrow) MemoryProbe();
    return *instance ? FF_SUCCESS : FF_FAIL;
}

const ffglkit::PluginInfo kInfo({"QZMP", "QZ Memory Probe", 2, 1, 1, 0, ffabi::kTypeEffect, "", "", CreateProbe});

}  // namespace

// A private copy of the built plug-in file, loaded for one test: what the plug-in sets up when it is
// loaded (the pass-time switch, the pass timer's frame count, the folder list, the log switch) starts
// afresh from the environment as it is at that moment, as in a new host process.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/HostContract.h"
#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "tests/support/HostFixture.h"

class FreshPluginTest : public GlTest {
protected:
    void TearDown() override;

    // Copies the plug-in file, loads the copy and initialises it (code 34).
    void LoadPlugin();
    // Calls through the copy with the target bound as the host's framebuffer; the host context contract
    // is checked before and after every call, and that the time-elapsed query running (the host's or
    // none) is the one that ran before.
    qzhost::PluginClient On(const qzhost::HostFramebuffer& target);

    // Code 18 at the target's size; null and a failure when the plug-in refuses.
    void* Instantiate(const qzhost::HostFramebuffer& target);
    void Deinstantiate(void* instance, const qzhost::HostFramebuffer& target);
    // Code 17 with one input.
    uint32_t Frame(void* instance, const qzhost::HostTexture& input, const qzhost::HostFramebuffer& target);

    // Query objects named 1..1023 in the current context.
    static int LiveQueries();

private:
    ffabi::FfMixed Checked(const qzhost::HostFramebuffer& target, uint32_t code, ffabi::FfMixed input,
                           void* instance);

    std::string copy_;
    std::unique_ptr<qzhost::PluginLibrary> library_;
    // Instances not yet deinstantiated; a test deinstantiates those of other contexts itself.
    std::vector<void*> instances_;
};

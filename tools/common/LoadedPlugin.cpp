/*
 * Opens a plug-in in stages and lets a failure at one stage undo the earlier ones through the
 * destructor.
 */
#include "tools/common/LoadedPlugin.h"

namespace qztools {

std::unique_ptr<LoadedPlugin> LoadedPlugin::Open(const std::string& path, std::string* error) {
    std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(path, error);
    if (!library) return nullptr;
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin(std::move(library)));
    if (!plugin->client_.Info()) {
        *error = path + " answers no information record (code 0): not an FFGL plug-in";
        return nullptr;
    }
    if (plugin->client_.Initialise() != ffabi::kSuccess) {
        *error = path + " failed to initialise (code 34)";
        return nullptr;
    }
    // Set after success, so a plug-in that refused code 34 is not sent Deinitialise.
    plugin->initialised_ = true;
    return plugin;
}

// The lambda keeps a raw pointer to the library; library_ is declared before client_, so it is
// built before it and destroyed after it.
LoadedPlugin::LoadedPlugin(std::unique_ptr<qzhost::PluginLibrary> library)
    : library_(std::move(library)),
      client_([library = library_.get()](uint32_t code, ffabi::FfMixed input, void* instance) {
          return library->Call(code, input, instance);
      }) {}

LoadedPlugin::~LoadedPlugin() {
    if (initialised_) client_.Deinitialise();
}

}  // namespace qztools

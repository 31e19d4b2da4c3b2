// A plug-in file opened the way a host opens it for work: loaded, asked for its information record
// (code 0) and initialised (code 34). Ending it sends code 2 and unloads the file, so every instance and
// every GL object of the host that the plug-in touched must be gone first.
#pragma once
#include <memory>
#include <string>

#include "host/PluginClient.h"
#include "host/PluginLibrary.h"

namespace qztools {

class LoadedPlugin {
public:
    // Null with a one-line reason.
    static std::unique_ptr<LoadedPlugin> Open(const std::string& path, std::string* error);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const qzhost::PluginLibrary& Library() const { return *library_; }
    // Calls straight into plugMain.
    const qzhost::PluginClient& Client() const { return client_; }
    const std::string& Path() const { return library_->Path(); }

private:
    explicit LoadedPlugin(std::unique_ptr<qzhost::PluginLibrary> library);

    std::unique_ptr<qzhost::PluginLibrary> library_;
    qzhost::PluginClient client_;
    bool initialised_ = false;
};

}  // namespace qztools

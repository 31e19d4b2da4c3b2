// The plug-in's parameters as the panel shows them: what each one is, as the plug-in lists it, and what
// the instance holds now. Every change goes to the plug-in through code 8 and is read back (code 9 for
// the value, code 7 for the text the plug-in shows), so the panel shows what the plug-in stored.
#pragma once
#include <string>
#include <vector>

#include "host/PluginClient.h"
#include "tools/common/Parameters.h"

namespace qzlive {

class Controls {
public:
    Controls(const qzhost::PluginClient& plugin, void* instance, std::vector<qztools::ParamInfo> table);

    size_t Count() const { return table_.size(); }
    const qztools::ParamInfo& Info(size_t i) const { return table_[i]; }
    float Value(size_t i) const { return values_[i]; }
    const std::string& Text(size_t i) const { return texts_[i]; }

    // Reads every parameter back from the instance.
    void Refresh();
    // Code 8 for one parameter, then reads it back; false when the plug-in refused.
    bool Set(size_t i, float value);
    bool Reset(size_t i);
    // Every parameter to its default; false when the plug-in refused any.
    bool ResetAll();

private:
    void Read(size_t i);

    const qzhost::PluginClient& plugin_;
    void* instance_;
    std::vector<qztools::ParamInfo> table_;
    std::vector<float> values_;
    std::vector<std::string> texts_;
};

bool IsTextParam(uint32_t type);

}  // namespace qzlive

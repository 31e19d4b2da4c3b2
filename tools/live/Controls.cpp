/*
 * Keeps a local copy of the parameters' values and texts in arrays that run parallel to the table.
 * Construction and each change end in a read from the instance, so the getters never call the
 * plug-in.
 */
#include "tools/live/Controls.h"

#include "ffgl/FFGLTypes.h"

namespace qzlive {

bool IsTextParam(uint32_t type) { return type == ffabi::kParamText || type == ffabi::kParamFile; }

Controls::Controls(const qzhost::PluginClient& plugin, void* instance, std::vector<qztools::ParamInfo> table)
    : plugin_(plugin), instance_(instance), table_(std::move(table)), values_(table_.size()), texts_(table_.size()) {
    Refresh();
}

void Controls::Refresh() {
    for (size_t i = 0; i < table_.size(); ++i) Read(i);
}

// Here i is the position in the table, while the plug-in is addressed by the index stored there. A
// text parameter leaves its value at 0.
void Controls::Read(size_t i) {
    const uint32_t index = table_[i].index;
    if (IsTextParam(table_[i].type)) {
        texts_[i] = plugin_.GetParamText(instance_, index);
        return;
    }
    values_[i] = plugin_.GetParam(instance_, index);
    texts_[i] = plugin_.ParamDisplayText(instance_, index);
}

bool Controls::Set(size_t i, float value) {
    const bool accepted = plugin_.SetParam(instance_, table_[i].index, value) == ffabi::kSuccess;
    Read(i);
    return accepted;
}

bool Controls::Reset(size_t i) {
    const qztools::ParamInfo& p = table_[i];
    const bool accepted = IsTextParam(p.type)
                              ? plugin_.SetParamText(instance_, p.index, p.defaultText.c_str()) == ffabi::kSuccess
                              : plugin_.SetParam(instance_, p.index, p.defaultValue) == ffabi::kSuccess;
    Read(i);
    return accepted;
}

bool Controls::ResetAll() {
    bool all = true;
    // Reset stands before the && so that one refusal does not skip the parameters after it.
    for (size_t i = 0; i < table_.size(); ++i) all = Reset(i) && all;
    return all;
}

}  // namespace qzlive

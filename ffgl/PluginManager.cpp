/*
 * Keeps the parameters in one owning vector whose positions are the host's indices.
 */
#include "ffgl/PluginManager.h"

ffglqs::Param* CFFGLPluginManager::GetParam(uint32_t index) const {
    return index < params_.size() ? params_[index].get() : nullptr;
}

ffglqs::Param* CFFGLPluginManager::FindParam(std::string_view name) const {
    for (const auto& p : params_) {
        if (p->GetName() == name) return p.get();
    }
    return nullptr;
}

ffglqs::Param* CFFGLPluginManager::AddParam(std::unique_ptr<ffglqs::Param> param) {
    params_.push_back(std::move(param));
    // Stays valid as the vector grows: only the owning pointers move.
    return params_.back().get();
}

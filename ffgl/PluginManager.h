// The parameter list and input counts of a plug-in object, as the host sees them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ffgl/Param.h"

class CFFGLPluginManager {
public:
    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    uint32_t GetNumParams() const { return static_cast<uint32_t>(params_.size()); }
    // Null for an index with no parameter.
    ffglqs::Param* GetParam(uint32_t index) const;
    // The first parameter with exactly this name, or null.
    ffglqs::Param* FindParam(std::string_view name) const;
    const std::vector<std::unique_ptr<ffglqs::Param>>& Params() const { return params_; }

    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }

protected:
    // Each parameter added takes the next index.
    ffglqs::Param* AddParam(std::unique_ptr<ffglqs::Param> param);
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }

private:
    std::vector<std::unique_ptr<ffglqs::Param>> params_;
    uint32_t minInputs_ = 0;
    uint32_t maxInputs_ = 0;
};

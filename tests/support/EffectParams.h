// Parameters of an effect object driven in-process, found by name as a host finds them.
#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "ffgl/PluginManager.h"

namespace qztest {

// The index of the named parameter; a missing name fails the test and answers the parameter count.
inline uint32_t ParamIndexOf(const CFFGLPluginManager& effect, std::string_view name) {
    for (uint32_t i = 0; i < effect.GetNumParams(); ++i) {
        if (effect.GetParam(i)->GetName() == name) return i;
    }
    ADD_FAILURE() << "the effect has no parameter named " << name;
    return effect.GetNumParams();
}

}  // namespace qztest

// When the GL entry points cannot be resolved at the first instantiation, that one and every later
// one fail, even once a context exists. A program of its own: the outcome is kept for the process.
#include <gtest/gtest.h>

#include <string>

#include "host/GlContext.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"

namespace {

TEST(GlEntryPoints, FailedResolutionFailsEveryInstantiation) {
    std::string error;
    auto library = qzhost::PluginLibrary::Load(QZ_PLUGIN_PATH, &error);
    ASSERT_TRUE(library) << error;
    const qzhost::PluginClient plugin([&](uint32_t code, ffabi::FfMixed input, void* instance) {
        return library->Call(code, input, instance);
    });
    // No context is current, so nothing can be resolved.
    EXPECT_EQ(plugin.Instantiate({0, 0, 64, 36}), nullptr);
    EXPECT_EQ(plugin.ParamCount(), 21u);

    auto context = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(context) << error;
    EXPECT_EQ(plugin.Instantiate({0, 0, 64, 36}), nullptr);
    EXPECT_EQ(plugin.Deinitialise(), ffabi::kSuccess);
}

}  // namespace

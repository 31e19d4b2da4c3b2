// Test fixtures that drive GL and the built plug-in exactly as a host does. One GL context serves the
// whole test program; the plug-in file is loaded once, on first use, and unloaded (after code 2) when
// the program ends, so plug-in state such as the prototype instance carries over between tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostContract.h"
#include "host/HostGl.h"
#include "host/Image.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"

namespace qztest {
// The plug-in file this program's host tests load; each test program defines it (tests/CMakeLists.txt).
const char* PluginFile();
}  // namespace qztest

// A test with the shared GL context current and in the host's default state; reports a test that
// leaves the context changed.
class GlTest : public ::testing::Test {
public:
    // The bindings of the untouched context: no framebuffer, its initial viewport.
    static const qzhost::ContractExpectation& DefaultState();
    // Driver error messages since the last call.
    static std::vector<std::string> TakeDriverErrors();
    // Writes the picture to <build>/test-output/<name>.png for a person to look at; returns the path.
    static std::string WriteOutputPng(const std::string& name, const qzhost::Image& picture);
    // Every program, shader, texture, framebuffer, buffer and vertex array name alive in the context,
    // as (kind, name), so a test can tell what a call left behind.
    static std::set<std::pair<int, GLuint>> LiveGlObjects();

protected:
    void SetUp() override;
    void TearDown() override;
};

// A test that talks to the built plug-in through plugMain. Every call is wrapped: before it, the host
// binds its framebuffer and viewport (as a real host does); after it, the host context contract is
// checked and each deviation is reported as a test failure naming the function code.
class HostFixture : public GlTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static qzhost::PluginLibrary& Library();
    // Typed calls for every code, each going through Call below.
    const qzhost::PluginClient& Plugin() const { return client_; }
    ffabi::FfMixed Call(uint32_t code, ffabi::FfMixed input, void* instance = nullptr);

    // Makes a new host framebuffer of this size the one bound for drawing in the calls that follow. The
    // host reads from a framebuffer of its own, so a plug-in that puts back one binding for both is seen.
    qzhost::HostFramebuffer& UseHostTarget(int width, int height);
    // Draws into only this part of the bound host framebuffer, as a host drawing into a region does.
    void UseHostViewport(int x, int y, int width, int height);
    // Leaves the host's scissor test on over this box, or its depth test on, in the calls that follow, as a
    // host drawing a layer into part of its picture may; the bound host framebuffer needs a depth buffer
    // (AttachDepth) for the test to mean anything. SwitchHostTestsOff, which the end of every test runs,
    // turns both off and puts the context's scissor box back.
    void UseHostScissor(int x, int y, int width, int height);
    void UseHostDepthTest();
    void SwitchHostTestsOff();
    // The bound host framebuffer; null until UseHostTarget or Instantiate.
    qzhost::HostFramebuffer* HostTarget() { return target_.get(); }

    // Code 18 with a viewport of width x height, after binding a host framebuffer of that size; a
    // failure answer fails the test. Instances left at the end of a test are deinstantiated.
    void* Instantiate(int width, int height);
    void Deinstantiate(void* instance);
    // Code 8; a failure answer fails the test.
    void SetParam(void* instance, uint32_t index, float value);
    float GetParam(void* instance, uint32_t index);
    // Code 17 with one input, rendering into the given host framebuffer (bound for the call) or the
    // current host target.
    uint32_t ProcessFrame(void* instance, const qzhost::HostTexture& input, const qzhost::HostFramebuffer& target);
    uint32_t ProcessFrame(void* instance, const qzhost::HostTexture& input);
    std::string ParamName(uint32_t index);    // code 5, "" for none
    // The index of the parameter with this name (codes 4 and 5); a missing name fails the test and
    // answers the parameter count, an index the plug-in refuses.
    uint32_t Param(std::string_view name);
    uint32_t ParamCount();                    // code 4

    // Lines the plug-in sent to the host's log callback since the library was loaded.
    static const std::vector<std::string>& LogLines();

private:
    void ReportDeviations(const std::string& when, std::vector<std::string> deviations);
    // Binds the host's read framebuffer, apart from its draw target, and expects it after every call.
    void BindHostReadFramebuffer();
    // Expects this framebuffer bound, with the host's scissor and depth switches as they were.
    void ExpectTarget(const qzhost::HostFramebuffer& target);

    qzhost::PluginClient client_{
        [this](uint32_t code, ffabi::FfMixed input, void* instance) { return Call(code, input, instance); }};
    std::unique_ptr<qzhost::HostFramebuffer> target_;
    std::unique_ptr<qzhost::HostFramebuffer> readSource_;
    std::optional<qzhost::ScopedHostTarget> binding_;
    qzhost::ContractExpectation expected_;
    std::set<void*> instances_;
};

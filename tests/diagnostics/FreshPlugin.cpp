/*
 * Gives each test a plug-in library of its own and routes the test's calls through a check of the
 * host's GL state. LoadPlugin comes first, since the rest calls through library_. A client from On
 * passes each call to Checked, which binds the target, compares the state on both sides of the
 * call and reports differences as test failures. Instances made by Instantiate are kept in
 * instances_, so TearDown can release them before it deinitialises and drops the library.
 */
#include "tests/diagnostics/FreshPlugin.h"

#include <algorithm>
#include <filesystem>

#include "tests/diagnostics/CandidateFolders.h"

namespace {

// GL answers 0 when no time-elapsed query is active, so "none" compares like any other name.
GLint RunningTimeQuery() {
    GLint running = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
    return running;
}

std::vector<std::string> ContractDeviations(const qzhost::HostFramebuffer& target, GLint hostQuery) {
    std::vector<std::string> deviations = qzhost::CheckHostContract(qzhost::ContractExpectation::For(target));
    for (std::string& message : GlTest::TakeDriverErrors()) deviations.push_back(std::move(message));
    if (const GLint running = RunningTimeQuery(); running != hostQuery) {
        deviations.push_back("time-elapsed query " + std::to_string(running) + " running instead of " +
                             std::to_string(hostQuery));
    }
    return deviations;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  - " + line;
    return text;
}

}  // namespace

void FreshPluginTest::TearDown() {
    if (!instances_.empty()) {
        // The test's own targets are gone by now; any host framebuffer serves for code 19.
        const qzhost::HostFramebuffer target(16, 16);
        // Loops over a copy because Deinstantiate erases from instances_, which would invalidate
        // the loop's iterators.
        for (void* instance : std::vector(instances_)) Deinstantiate(instance, target);
    }
    if (library_) {
        library_->Call(ffabi::kDeinitialise, ffabi::Number(0), nullptr);
        library_.reset();
    }
    // With an error code, a failed removal doesn't throw out of the teardown.
    std::error_code ignored;
    if (!copy_.empty()) std::filesystem::remove(copy_, ignored);
    GlTest::TearDown();
}

void FreshPluginTest::LoadPlugin() {
    // Static, so the count runs on across tests: the first load gets "-1.so", the second "-2.so".
    static int copies = 0;
    copy_ = diagtest::Scratch() + "Qor_Zentrelle-" + std::to_string(++copies) + ".so";
    std::filesystem::copy_file(QZ_PLUGIN_PATH, copy_, std::filesystem::copy_options::overwrite_existing);
    std::string error;
    library_ = qzhost::PluginLibrary::Load(copy_, &error);
    ASSERT_TRUE(library_) << error;
    library_->Call(ffabi::kInitialise, ffabi::Number(0), nullptr);
}

ffabi::FfMixed FreshPluginTest::Checked(const qzhost::HostFramebuffer& target, uint32_t code, ffabi::FfMixed input,
                                        void* instance) {
    qzhost::ScopedHostTarget bound(target);
    // A query the host runs around the call is the host's own and must still be running afterwards.
    const GLint hostQuery = RunningTimeQuery();
    // Checked before the call too, so that a deviation already present isn't blamed on the
    // plug-in.
    const std::vector<std::string> before = ContractDeviations(target, hostQuery);
    EXPECT_TRUE(before.empty()) << "before plugMain code " << code << ":" << Lines(before);
    const ffabi::FfMixed result = library_->Call(code, input, instance);
    const std::vector<std::string> after = ContractDeviations(target, hostQuery);
    EXPECT_TRUE(after.empty()) << "plugMain code " << code << " left the host context changed:" << Lines(after);
    // Puts the state back so that one deviation isn't reported again by the next call's first
    // check.
    if (!after.empty()) qzhost::RestoreHostContract(qzhost::ContractExpectation::For(target));
    return result;
}

// The client holds this fixture and the target by reference; both must outlive it.
qzhost::PluginClient FreshPluginTest::On(const qzhost::HostFramebuffer& target) {
    return qzhost::PluginClient([this, &target](uint32_t code, ffabi::FfMixed input, void* instance) {
        return Checked(target, code, input, instance);
    });
}

void* FreshPluginTest::Instantiate(const qzhost::HostFramebuffer& target) {
    void* instance = On(target).Instantiate(target.Viewport());
    EXPECT_TRUE(instance) << "code 18 answered failure";
    if (instance) instances_.push_back(instance);
    return instance;
}

void FreshPluginTest::Deinstantiate(void* instance, const qzhost::HostFramebuffer& target) {
    // Forgotten before the call, so TearDown doesn't release it a second time even if code 19
    // fails.
    instances_.erase(std::remove(instances_.begin(), instances_.end(), instance), instances_.end());
    EXPECT_EQ(On(target).Deinstantiate(instance), ffabi::kSuccess) << "code 19";
}

uint32_t FreshPluginTest::Frame(void* instance, const qzhost::HostTexture& input,
                                const qzhost::HostFramebuffer& target) {
    qzhost::FrameInput frame(target, {input.Record()});
    return On(target).ProcessFrame(instance, frame);
}

int FreshPluginTest::LiveQueries() {
    int live = 0;
    // A name that was generated but never used in a query doesn't count yet.
    for (GLuint name = 1; name < 1024; ++name) live += glIsQuery(name) ? 1 : 0;
    return live;
}

/*
 * Keeps one GL context and one loaded plug-in for the whole process and compares the context with
 * an expected state around plug-in calls and at the end of each test. The shared objects are made
 * on first demand and taken apart by a global test environment. HostFixture carries expected_
 * beside the real GL state, and the helpers that change the context as a host change both
 * together. The client's typed calls all pass through Call, which does the comparing, so a change
 * made to only one side shows up there as a deviation.
 */
#include "tests/support/HostFixture.h"

#include <filesystem>

#include "host/GlContext.h"

namespace {

// The tried flags are separate from the pointers so that a failed creation or load is not
// attempted again; later tests report the stored error instead.
struct SharedHost {
    bool contextTried = false;
    std::unique_ptr<qzhost::GlContext> context;
    std::string contextError;
    std::unique_ptr<qzhost::DebugMessageLog> driverErrors;
    qzhost::ContractExpectation defaults;

    bool libraryTried = false;
    std::unique_ptr<qzhost::PluginLibrary> library;
    std::string libraryError;
    std::vector<std::string> log;
};

SharedHost& Shared() {
    static SharedHost shared;
    return shared;
}

// Copies the text, so the plug-in's buffer need not outlive the call; null becomes an empty line.
void OnPluginLog(const char* text) { Shared().log.emplace_back(text ? text : ""); }

bool EnsureContext() {
    SharedHost& s = Shared();
    if (!s.contextTried) {
        s.contextTried = true;
        s.context = qzhost::GlContext::Create(&s.contextError);
        if (s.context) {
            s.driverErrors = std::make_unique<qzhost::DebugMessageLog>();
            // Taken right after creation, before a test has bound anything, since this is the
            // state that every test is measured against.
            s.defaults = qzhost::ContractExpectation::FromCurrentBindings();
        }
    }
    // Made current on each call, not just at creation, in case something else became current in
    // between.
    return s.context && s.context->MakeCurrent();
}

bool EnsureLibrary() {
    SharedHost& s = Shared();
    if (!s.libraryTried) {
        s.libraryTried = true;
        s.library = qzhost::PluginLibrary::Load(qztest::PluginFile(), &s.libraryError);
        // Set straight after loading, so that the lines from later plugMain calls are kept.
        if (s.library) s.library->SetLogCallback(&OnPluginLog);
    }
    return s.library != nullptr;
}

std::string Bullets(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  - " + line;
    return text;
}

// Take empties the driver's messages, so each is reported by the first check that follows it.
// Needs the shared context, as driverErrors is made along with it.
std::vector<std::string> CheckWithDriverErrors(const qzhost::ContractExpectation& expected) {
    std::vector<std::string> deviations = qzhost::CheckHostContract(expected);
    for (std::string& message : Shared().driverErrors->Take()) deviations.push_back(std::move(message));
    return deviations;
}

// Unloads the plug-in as a host does when it quits: code 2, then the file, then the context.
class SharedHostTeardown : public ::testing::Environment {
public:
    void TearDown() override {
        SharedHost& s = Shared();
        // A run whose tests never needed the plug-in, or never got a context, has nothing to
        // deinitialise and goes straight to the resets.
        if (s.library && s.context && s.context->MakeCurrent()) {
            s.library->Call(ffabi::kDeinitialise, ffabi::Number(0), nullptr);
            const std::vector<std::string> deviations = CheckWithDriverErrors(s.defaults);
            if (!deviations.empty())
                ADD_FAILURE() << "plugMain code 2 left the host context changed:" << Bullets(deviations);
        }
        s.library.reset();
        s.driverErrors.reset();
        s.context.reset();
    }
};

::testing::Environment* const kSharedHostTeardown = ::testing::AddGlobalTestEnvironment(new SharedHostTeardown);

}  // namespace

void GlTest::SetUp() {
    if (!EnsureContext()) GTEST_FAIL() << "no OpenGL context: " << Shared().contextError;
}

void GlTest::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the context may not exist
    // here.
    if (!Shared().context) return;
    const std::vector<std::string> deviations = CheckWithDriverErrors(DefaultState());
    if (deviations.empty()) return;
    ADD_FAILURE() << "the test left the GL context changed:" << Bullets(deviations);
    // Puts the state back after reporting, so that one test's leftovers do not fail the next one.
    qzhost::RestoreHostContract(DefaultState());
}

const qzhost::ContractExpectation& GlTest::DefaultState() { return Shared().defaults; }

std::vector<std::string> GlTest::TakeDriverErrors() {
    return Shared().driverErrors ? Shared().driverErrors->Take() : std::vector<std::string>{};
}

void HostFixture::SetUp() {
    GlTest::SetUp();
    // GTEST_FAIL returns only from GlTest::SetUp, so the failure has to be looked up before going
    // on.
    if (HasFatalFailure()) return;
    if (!EnsureLibrary()) GTEST_FAIL() << Shared().libraryError;
    expected_ = DefaultState();
}

void HostFixture::TearDown() {
    // Loops over a copy because Deinstantiate erases from instances_. This comes first, while the
    // host target is still bound and expected_ still describes it, since each of these calls is
    // checked too.
    for (void* instance : std::set<void*>(instances_)) Deinstantiate(instance);
    SwitchHostTestsOff();
    // Released before target_, the framebuffer it was made from.
    binding_.reset();
    target_.reset();
    readSource_.reset();
    expected_ = DefaultState();
    GlTest::TearDown();
}

qzhost::PluginLibrary& HostFixture::Library() { return *Shared().library; }

void HostFixture::ReportDeviations(const std::string& when, std::vector<std::string> deviations) {
    if (deviations.empty()) return;
    ADD_FAILURE() << when << ":" << Bullets(deviations);
    // Restores to expected_ and not to the defaults, so the test goes on with its own host state
    // and the same deviation is not reported again by the next call.
    qzhost::RestoreHostContract(expected_);
}

ffabi::FfMixed HostFixture::Call(uint32_t code, ffabi::FfMixed input, void* instance) {
    const std::string name = "plugMain code " + std::to_string(code);
    // Checking beforehand keeps apart what the test itself changed from what the plug-in did;
    // without it, the plug-in would be blamed for both.
    ReportDeviations("before " + name + " the host context was already changed", CheckWithDriverErrors(expected_));
    const ffabi::FfMixed result = Library().Call(code, input, instance);
    ReportDeviations(name + " left the host context changed", CheckWithDriverErrors(expected_));
    return result;
}

void HostFixture::UseHostViewport(int x, int y, int width, int height) {
    glViewport(x, y, width, height);
    expected_.viewport = {x, y, width, height};
}

void HostFixture::UseHostScissor(int x, int y, int width, int height) {
    glScissor(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    expected_.scissorTest = true;
    expected_.scissorBox = {x, y, width, height};
}

void HostFixture::UseHostDepthTest() {
    glEnable(GL_DEPTH_TEST);
    expected_.depthTest = true;
}

void HostFixture::SwitchHostTestsOff() {
    const qzhost::ContractExpectation& defaults = DefaultState();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    // Switching the test off leaves its box in place, so the box is put back separately, if the
    // defaults hold one.
    if (const auto& box = defaults.scissorBox) glScissor((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    expected_.scissorTest = expected_.depthTest = false;
    expected_.scissorBox = defaults.scissorBox;
}

void HostFixture::ExpectTarget(const qzhost::HostFramebuffer& target) {
    // A fresh expectation knows only the target, so the scissor and depth fields are carried over
    // by hand. A viewport set through UseHostViewport is not, so that call belongs after
    // UseHostTarget.
    qzhost::ContractExpectation next = qzhost::ContractExpectation::For(target);
    next.depthTest = expected_.depthTest;
    next.scissorTest = expected_.scissorTest;
    next.scissorBox = expected_.scissorBox;
    expected_ = next;
    BindHostReadFramebuffer();
}

qzhost::HostFramebuffer& HostFixture::UseHostTarget(int width, int height) {
    // The old binding has to end before the assignment below destroys the framebuffer it refers
    // to. References from an earlier UseHostTarget are invalid from then on.
    binding_.reset();
    target_ = std::make_unique<qzhost::HostFramebuffer>(width, height);
    binding_.emplace(*target_);
    ExpectTarget(*target_);
    return *target_;
}

void HostFixture::BindHostReadFramebuffer() {
    // Made once per test and reused; a single pixel will do, because only its name is compared.
    if (!readSource_) readSource_ = std::make_unique<qzhost::HostFramebuffer>(1, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readSource_->Name());
    expected_.readFramebuffer = readSource_->Name();
}

void* HostFixture::Instantiate(int width, int height) {
    // A target of the right size is kept: two 64x64 instances share one framebuffer, while a 32x32
    // one after them replaces it.
    if (!target_ || target_->Width() != width || target_->Height() != height) UseHostTarget(width, height);
    void* instance = client_.Instantiate(target_->Viewport());
    if (instance)
        instances_.insert(instance);
    else
        ADD_FAILURE() << "code 18 answered failure for a " << width << "x" << height << " viewport";
    return instance;
}

void HostFixture::Deinstantiate(void* instance) {
    // Forgotten before the call, so TearDown does not release it a second time even if the plug-in
    // answers failure.
    instances_.erase(instance);
    EXPECT_EQ(client_.Deinstantiate(instance), ffabi::kSuccess) << "code 19";
}

void HostFixture::SetParam(void* instance, uint32_t index, float value) {
    EXPECT_EQ(client_.SetParam(instance, index, value), ffabi::kSuccess)
        << "code 8 for parameter " << index << " with " << value;
}

float HostFixture::GetParam(void* instance, uint32_t index) { return client_.GetParam(instance, index); }

uint32_t HostFixture::ProcessFrame(void* instance, const qzhost::HostTexture& input,
                                   const qzhost::HostFramebuffer& target) {
    const qzhost::ContractExpectation outer = expected_;
    uint32_t result;
    {
        qzhost::ScopedHostTarget bound(target);
        // Follows the binding because it also binds the host's own read framebuffer, which must
        // still be in place when the call is checked.
        ExpectTarget(target);
        qzhost::FrameInput frame(target, {input.Record()});
        result = client_.ProcessFrame(instance, frame);
    }
    // Put back once the scope has let go of the target; later calls would otherwise be compared
    // with a framebuffer that is no longer bound.
    expected_ = outer;
    return result;
}

uint32_t HostFixture::ProcessFrame(void* instance, const qzhost::HostTexture& input) {
    // Without a target the plug-in is not called at all: the test fails and the caller gets kFail.
    if (!target_) {
        ADD_FAILURE() << "no host target bound: call Instantiate or UseHostTarget first";
        return ffabi::kFail;
    }
    qzhost::FrameInput frame(*target_, {input.Record()});
    return client_.ProcessFrame(instance, frame);
}

std::string HostFixture::ParamName(uint32_t index) { return client_.ParamName(index).value_or(""); }

uint32_t HostFixture::Param(std::string_view name) {
    if (const std::optional<uint32_t> index = client_.ParamIndex(name)) return *index;
    ADD_FAILURE() << "the plug-in has no parameter named " << name;
    return client_.ParamCount();
}

uint32_t HostFixture::ParamCount() { return client_.ParamCount(); }

const std::vector<std::string>& HostFixture::LogLines() { return Shared().log; }

std::string GlTest::WriteOutputPng(const std::string& name, const qzhost::Image& picture) {
    const std::filesystem::path folder = std::filesystem::path(QZ_OUTPUT_DIR) / "test-output";
    std::error_code ignored;
    // The error is dropped because a folder that could not be made shows up as a failed write
    // below. The path is returned either way.
    std::filesystem::create_directories(folder, ignored);
    const std::string path = (folder / (name + ".png")).string();
    std::string error;
    if (!qzhost::WritePng(path, picture, &error)) ADD_FAILURE() << error;
    return path;
}

// The kind keeps equal numbers apart: program 5 is (0, 5) and texture 5 is (2, 5). Names from 1 to
// 4095 are tried, so higher ones are not seen, and a texture, framebuffer, buffer or vertex array
// name counts only once it has been bound or otherwise created, not when merely generated.
std::set<std::pair<int, GLuint>> GlTest::LiveGlObjects() {
    std::set<std::pair<int, GLuint>> names;
    for (GLuint n = 1; n < 4096; ++n) {
        if (glIsProgram(n)) names.insert({0, n});
        if (glIsShader(n)) names.insert({1, n});
        if (glIsTexture(n)) names.insert({2, n});
        if (glIsFramebuffer(n)) names.insert({3, n});
        if (glIsBuffer(n)) names.insert({4, n});
        if (glIsVertexArray(n)) names.insert({5, n});
    }
    return names;
}

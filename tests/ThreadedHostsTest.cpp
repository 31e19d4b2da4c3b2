// Two host render threads, each with a GL context of its own, load, drive and release the plug-in at the
// same moment through plugMain, with the performance log and the pass times on: the process-wide state
// they share (the prototype, the instance list, the target pool, the program cache, the diagnostics'
// switches, folders and pass timer) must hold up. Built as a program of its own so the log switch and its folders are read afresh. Under
// ThreadSanitizer the driver's own code (swrast_dri, libLLVM, and libgcc_s frame registration for its JIT) is
// not instrumented and has to be suppressed; what is left must be clean.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/GlContext.h"
#include "host/HostGl.h"
#include "host/PluginClient.h"
#include "host/PluginLibrary.h"
#include "platform/Platform.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr int kSize = 64;
constexpr int kShortRounds = 2;
constexpr int kShortRoundFrames = 3;
// Longer than the log's 5 s window, so every long-lived instance writes at least one line.
constexpr double kLongRoundSeconds = 6.0;

struct ThreadReport {
    std::vector<std::string> failures;
    int frames = 0;
    int emptyFrames = 0;
    int glErrors = 0;
};

// A white square on black: edges for the outlines to draw.
qzhost::Image SquarePicture() {
    qzhost::Image picture = qzhost::Image::Filled(kSize, kSize, {0, 0, 0, 255});
    for (int y = kSize / 4; y < 3 * kSize / 4; ++y) {
        for (int x = kSize / 4; x < 3 * kSize / 4; ++x) {
            uint8_t* p = picture.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
        }
    }
    return picture;
}

bool Lit(const qzhost::Image& picture) {
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        if (picture.rgba[i] || picture.rgba[i + 1] || picture.rgba[i + 2]) return true;
    }
    return false;
}

double Seconds() { return static_cast<double>(platform::MonotonicNanos()) / 1.0e9; }

// One host: initialises the plug-in as a host that just loaded it does, then runs instances one after
// another in its own context, the last one long enough for the log to write.
void RunHost(const qzhost::PluginLibrary& library, qzhost::GlContext& context, const std::atomic<bool>& go,
             ThreadReport& report) {
    while (!go.load()) std::this_thread::yield();
    if (!context.MakeCurrent()) {
        report.failures.push_back("cannot make the context current");
        return;
    }
    const qzhost::PluginClient plugin(
        [&library](uint32_t code, ffabi::FfMixed input, void* instance) { return library.Call(code, input, instance); });
    {
        const qzhost::HostTexture input = qzhost::HostTexture::FromImage(SquarePicture());
        const qzhost::HostFramebuffer target(kSize, kSize);
        if (plugin.Initialise() != ffabi::kSuccess) report.failures.push_back("code 34 failed");
        for (int round = 0; round <= kShortRounds; ++round) {
            void* instance = plugin.Instantiate(target.Viewport());
            if (!instance) {
                report.failures.push_back("code 18 failed in round " + std::to_string(round));
                continue;
            }
            const bool last = round == kShortRounds;
            const double start = Seconds();
            for (int frame = 0; last ? Seconds() - start < kLongRoundSeconds : frame < kShortRoundFrames; ++frame) {
                if (plugin.ParamDisplayText(instance, 0).empty()) report.failures.push_back("code 7 gave no text");
                qzhost::ScopedHostTarget bound(target);
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                qzhost::FrameInput record(target, {input.Record()});
                if (plugin.ProcessFrame(instance, record) != ffabi::kSuccess) {
                    report.failures.push_back("code 17 failed in round " + std::to_string(round));
                }
                ++report.frames;
                while (glGetError() != GL_NO_ERROR) ++report.glErrors;
                if (!Lit(target.Read())) ++report.emptyFrames;
            }
            if (plugin.Deinstantiate(instance) != ffabi::kSuccess) {
                report.failures.push_back("code 19 failed in round " + std::to_string(round));
            }
        }
    }
    context.ReleaseCurrent();
}

std::vector<std::string> FileLines(const std::string& path, bool* endsWithNewline) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    *endsWithNewline = !text.empty() && text.back() == '\n';
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

TEST(ThreadedHosts, TwoRenderThreadsCreateRenderAndReleaseAtOnceWithTheDiagnosticsOn) {
    char pattern[] = "/tmp/qz-threaded-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string documents = pattern;
    std::filesystem::create_directories(documents + "/QorFX");
    const ScopedEnvironment environment({{"FX_PERF", "1"},
                                         {"FX_PASS_TIMES", "1"},
                                         {"XDG_DOCUMENTS_DIR", documents.c_str()},
                                         {"OneDrive", nullptr},
                                         {"USERPROFILE", nullptr},
                                         {"PUBLIC", nullptr}});

    std::string error;
    std::unique_ptr<qzhost::GlContext> contexts[2];
    for (auto& context : contexts) {
        context = qzhost::GlContext::Create(&error);
        ASSERT_TRUE(context) << error;
        context->ReleaseCurrent();
    }
    const std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(QZ_PLUGIN_PATH, &error);
    ASSERT_TRUE(library) << error;

    std::atomic<bool> go{false};
    ThreadReport reports[2];
    std::thread hosts[2];
    for (int i = 0; i < 2; ++i) {
        hosts[i] = std::thread(RunHost, std::cref(*library), std::ref(*contexts[i]), std::cref(go), std::ref(reports[i]));
    }
    testing::internal::CaptureStderr();
    go = true;
    for (std::thread& host : hosts) host.join();
    const std::string passTimes = testing::internal::GetCapturedStderr();
    library->Call(ffabi::kDeinitialise, ffabi::Number(0), nullptr);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_TRUE(reports[i].failures.empty()) << reports[i].failures.front();
        EXPECT_GT(reports[i].frames, kShortRounds * kShortRoundFrames);
        EXPECT_EQ(reports[i].emptyFrames, 0) << "of " << reports[i].frames << " frames";
        EXPECT_EQ(reports[i].glErrors, 0) << "query names of the other thread's context";
    }
    // Every frame of either thread is timed in its own context and counted once.
    const std::regex passLine(R"(passes ms:( [a-z]+ [\d.]+){8})");
    int passLines = 0;
    std::istringstream printed(passTimes);
    for (std::string line; std::getline(printed, line);) {
        EXPECT_TRUE(std::regex_match(line, passLine)) << "[" << line << "]";
        ++passLines;
    }
    EXPECT_EQ(passLines, (reports[0].frames + reports[1].frames) / 30);

    bool endsWithNewline = false;
    const std::vector<std::string> lines = FileLines(documents + "/QorFX/perf.log", &endsWithNewline);
    EXPECT_GE(lines.size(), 2u) << "one line at least from each thread's long-lived instance";
    EXPECT_TRUE(endsWithNewline);
    const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qor Zentrelle +64x64 +scale +\d+%  +[\d.]+ fps  gpu +-?[\d.]+ ms )"
        R"(\(max +[\d.]+\)  cpu +[\d.]+ ms \(max +[\d.]+\)(  \(\d+ earlier lines? dropped: log locked\))?)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << "[" << line << "]";

    std::error_code ignored;
    std::filesystem::remove_all(documents, ignored);
}

// One thread deinitialises and initialises over and over while another instantiates and reads the
// parameters' names and defaults: the prototype they come from must never be gone under the reader.
TEST(ThreadedHosts, DeinitialiseOnOneThreadWhileAnotherInstantiatesAndQueries) {
    constexpr int kInstances = 12;
    constexpr int kSweepsPerInstance = 20;
    std::string error;
    const std::unique_ptr<qzhost::GlContext> context = qzhost::GlContext::Create(&error);
    ASSERT_TRUE(context) << error;
    context->ReleaseCurrent();
    const std::unique_ptr<qzhost::PluginLibrary> library = qzhost::PluginLibrary::Load(QZ_PLUGIN_PATH, &error);
    ASSERT_TRUE(library) << error;
    const qzhost::PluginClient plugin(
        [&library](uint32_t code, ffabi::FfMixed input, void* instance) { return library->Call(code, input, instance); });

    ASSERT_EQ(plugin.Initialise(), ffabi::kSuccess);
    const uint32_t count = plugin.ParamCount();
    ASSERT_GT(count, 0u);
    // A default is float bits, or for a text parameter the text.
    auto defaultOf = [&plugin](uint32_t i, bool text) {
        const ffabi::FfMixed value = plugin.ParamDefault(i);
        return text ? qzhost::AsText(value) : std::to_string(value.number);
    };
    std::vector<std::string> names;
    std::vector<bool> texts;
    std::vector<std::string> defaults;
    for (uint32_t i = 0; i < count; ++i) {
        names.push_back(plugin.ParamName(i).value_or("<none>"));
        texts.push_back(plugin.ParamType(i) == 100);
        defaults.push_back(defaultOf(i, texts[i]));
    }

    std::atomic<bool> done{false};
    std::atomic<int> cycles{0};
    std::vector<std::string> resetFailures;
    std::thread resetter([&] {
        while (!done.load()) {
            if (plugin.Deinitialise() != ffabi::kSuccess) resetFailures.push_back("code 2 failed");
            // Lets the reader in while the prototype is gone, and right after it is made again.
            std::this_thread::yield();
            if (plugin.Initialise() != ffabi::kSuccess) resetFailures.push_back("code 34 failed");
            ++cycles;
            std::this_thread::yield();
        }
    });

    ThreadReport report;
    std::thread user([&] {
        while (cycles.load() == 0) std::this_thread::yield();
        if (!context->MakeCurrent()) {
            report.failures.push_back("cannot make the context current");
            return;
        }
        const qzhost::HostFramebuffer target(kSize, kSize);
        for (int round = 0; round < kInstances; ++round) {
            void* instance = plugin.Instantiate(target.Viewport());
            if (!instance) report.failures.push_back("code 18 failed in round " + std::to_string(round));
            for (int sweep = 0; sweep < kSweepsPerInstance; ++sweep) {
                for (uint32_t i = 0; i < count; ++i) {
                    const ffabi::FfMixed name = plugin.Call(ffabi::kGetParameterName, ffabi::Number(i));
                    if (!name.pointer || static_cast<const char*>(name.pointer) != names[i]) {
                        report.failures.push_back("code 5 gave another name for " + names[i]);
                    }
                    if (defaultOf(i, texts[i]) != defaults[i]) {
                        report.failures.push_back("code 6 gave another default for " + names[i]);
                    }
                }
            }
            if (instance && plugin.Deinstantiate(instance) != ffabi::kSuccess) {
                report.failures.push_back("code 19 failed in round " + std::to_string(round));
            }
        }
        context->ReleaseCurrent();
    });
    user.join();
    done = true;
    resetter.join();

    EXPECT_TRUE(report.failures.empty()) << report.failures.size() << " failures, first: " << report.failures.front();
    EXPECT_TRUE(resetFailures.empty()) << resetFailures.front();
    EXPECT_GT(cycles.load(), 1);
    // After the last code 2 the library answers as at first.
    EXPECT_EQ(plugin.ParamCount(), count);
    EXPECT_EQ(plugin.ParamName(0).value_or("<none>"), names[0]);
}

}  // namespace

// An effect whose program uses every clock uniform, so a test can drive frames on it directly and
// read back what the kit and the framework set.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/RUZizu.h"
#include "host/HostGl.h"
#include "tests/support/HostFixture.h"

class ClockProbeEffect : public RUZizu {
public:
    ClockProbeEffect() {
        SetupEffect(
            "void main() { fragColor = vec4(time + deltaTime + float(frame) + bpm + phase + beatClock"
            " + resolution.x + resolution.y, 0.0, 0.0, 1.0); }\n",
            false, 0, 2);
    }

    // The program the last frame drew with: one of the main program's variants.
    GLuint Program() { return MainProgram().GetGLID(); }
    float Uniform(const char* name) {
        float value = -12345.0f;
        glGetUniformfv(Program(), glGetUniformLocation(Program(), name), &value);
        return value;
    }
    int IntUniform(const char* name) {
        int value = -12345;
        glGetUniformiv(Program(), glGetUniformLocation(Program(), name), &value);
        return value;
    }
};

// A live probe instance of 64 x 32 drawing into a host framebuffer on the shared test context.
class ClockFixture : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        target_ = std::make_unique<qzhost::HostFramebuffer>(64, 32);
        input_ = std::make_unique<qzhost::HostTexture>(
            qzhost::HostTexture::FromImage(qzhost::Image::Filled(64, 32, {90, 90, 90, 255})));
        const ffabi::ViewportRecord viewport{0, 0, 64, 32};
        ASSERT_EQ(effect_.InitGL(&viewport), FF_SUCCESS);
        effect_.SetViewport(viewport);
    }
    void TearDown() override {
        effect_.DeInitGL();
        GlTest::TearDown();
    }

    void Frame() {
        qzhost::ScopedHostTarget bind(*target_);
        qzhost::FrameInput frame(*target_, {input_->Record()});
        ASSERT_EQ(effect_.ProcessOpenGL(&frame.Record()), FF_SUCCESS);
    }

    ClockProbeEffect effect_;

private:
    std::unique_ptr<qzhost::HostFramebuffer> target_;
    std::unique_ptr<qzhost::HostTexture> input_;
};

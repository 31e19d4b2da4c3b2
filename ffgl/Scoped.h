// Scoped GL bindings, in two kinds named for what they leave behind: the framebuffer, viewport and
// depth-test scopes restore what they found; the ...ThenZero and ...ThenDefault scopes leave the host's
// default state (no program, no texture, unit 0 active, blending off), so they must not nest around a
// binding of the same kind that is still needed. Builds without NDEBUG (or with QZ_CHECK_BINDINGS) check,
// when a scope ends, that the bindings kept known match the driver's, and that a program scope does not
// replace a program in use.
#pragma once
#include <algorithm>

#include "ffgl/GL.h"

namespace ffglex {

// The framebuffer and viewport bindings, and the two tests a host may leave on, as they stand while a
// frame runs. Each pass binds and restores them; asking the driver every time costs a round trip on a
// threaded driver, so within a frame the scoped bindings below keep this record instead and only the
// frame's start asks.
struct KnownBindings {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    bool scissorTest = false;
    bool depthTest = false;
};

// Asks the driver once for the bindings and keeps them known on this thread until the scope ends. Every
// change of these bindings inside the scope must go through the scoped bindings below.
class ScopedKnownBindings {
public:
    ScopedKnownBindings();
    ~ScopedKnownBindings();
    const KnownBindings& Current() const { return known_; }
    ScopedKnownBindings(const ScopedKnownBindings&) = delete;
    ScopedKnownBindings& operator=(const ScopedKnownBindings&) = delete;

private:
    KnownBindings known_;
    KnownBindings* outer_;
};

// The bindings known on this thread, or null outside every ScopedKnownBindings.
KnownBindings* CurrentKnownBindings();

// In checking builds, stops the program when the driver's bindings or tests differ from known;
// otherwise does nothing.
void CheckKnownBindings(const KnownBindings* known);
// In checking builds, stops the program when a program is in use; otherwise does nothing.
void CheckNoProgramInUse();

// Binds one of the plug-in's own framebuffers for drawing and reading. A scissor box the host left on
// is in its own framebuffer's coordinates and would clip every pass and clear, so the scissor test is
// off while the scope lasts.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) : known_(CurrentKnownBindings()) {
        if (known_) {
            draw_ = known_->drawFramebuffer;
            read_ = known_->readFramebuffer;
            scissor_ = known_->scissorTest;
            known_->drawFramebuffer = known_->readFramebuffer = static_cast<GLint>(fbo);
            known_->scissorTest = false;
        } else {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
            scissor_ = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (scissor_) glDisable(GL_SCISSOR_TEST);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        if (scissor_) glEnable(GL_SCISSOR_TEST);
        if (known_) {
            known_->drawFramebuffer = draw_;
            known_->readFramebuffer = read_;
            known_->scissorTest = scissor_;
        }
        CheckKnownBindings(known_);
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    KnownBindings* known_;
    GLint draw_ = 0;
    GLint read_ = 0;
    bool scissor_ = false;
};

// Keeps the depth test off while it lasts: the only depth buffer a pass can meet is the host's, which
// would hide the plug-in's quads or take their depth. Without a depth test nothing writes depth either.
class ScopedDepthTestOff {
public:
    ScopedDepthTestOff() : known_(CurrentKnownBindings()) {
        on_ = known_ ? known_->depthTest : glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        if (known_) known_->depthTest = false;
        if (on_) glDisable(GL_DEPTH_TEST);
    }
    ~ScopedDepthTestOff() {
        if (on_) glEnable(GL_DEPTH_TEST);
        if (known_) known_->depthTest = on_;
        CheckKnownBindings(known_);
    }
    ScopedDepthTestOff(const ScopedDepthTestOff&) = delete;
    ScopedDepthTestOff& operator=(const ScopedDepthTestOff&) = delete;

private:
    KnownBindings* known_;
    bool on_ = false;
};

class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) : known_(CurrentKnownBindings()) {
        if (known_) {
            std::copy(known_->viewport, known_->viewport + 4, saved_);
            const GLint now[4] = {x, y, width, height};
            std::copy(now, now + 4, known_->viewport);
        } else {
            glGetIntegerv(GL_VIEWPORT, saved_);
        }
        glViewport(x, y, width, height);
    }
    ~ScopedViewport() {
        glViewport(saved_[0], saved_[1], saved_[2], saved_[3]);
        if (known_) std::copy(saved_, saved_ + 4, known_->viewport);
        CheckKnownBindings(known_);
    }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    KnownBindings* known_;
    GLint saved_[4] = {0, 0, 0, 0};
};

class ScopedProgramThenZero {
public:
    explicit ScopedProgramThenZero(GLuint program) {
        CheckNoProgramInUse();
        glUseProgram(program);
    }
    ~ScopedProgramThenZero() { glUseProgram(0); }
    ScopedProgramThenZero(const ScopedProgramThenZero&) = delete;
    ScopedProgramThenZero& operator=(const ScopedProgramThenZero&) = delete;
};

class ScopedActiveUnitThenZero {
public:
    explicit ScopedActiveUnitThenZero(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedActiveUnitThenZero() { glActiveTexture(GL_TEXTURE0); }
    ScopedActiveUnitThenZero(const ScopedActiveUnitThenZero&) = delete;
    ScopedActiveUnitThenZero& operator=(const ScopedActiveUnitThenZero&) = delete;
};

class ScopedTextureThenZero {
public:
    ScopedTextureThenZero(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
    ~ScopedTextureThenZero() { glBindTexture(target_, 0); }
    ScopedTextureThenZero(const ScopedTextureThenZero&) = delete;
    ScopedTextureThenZero& operator=(const ScopedTextureThenZero&) = delete;

private:
    GLenum target_;
};

class ScopedVAOThenZero {
public:
    explicit ScopedVAOThenZero(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOThenZero() { glBindVertexArray(0); }
    ScopedVAOThenZero(const ScopedVAOThenZero&) = delete;
    ScopedVAOThenZero& operator=(const ScopedVAOThenZero&) = delete;
};

class ScopedBufferThenZero {
public:
    ScopedBufferThenZero(GLenum target, GLuint buffer) : target_(target) { glBindBuffer(target, buffer); }
    ~ScopedBufferThenZero() { glBindBuffer(target_, 0); }
    ScopedBufferThenZero(const ScopedBufferThenZero&) = delete;
    ScopedBufferThenZero& operator=(const ScopedBufferThenZero&) = delete;

private:
    GLenum target_;
};

// Binds a 2D texture on a unit for the life of the scope; the unit is left empty and unit 0 active.
class ScopedUnitTextureThenZero {
public:
    ScopedUnitTextureThenZero(GLuint unit, GLuint texture) : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedUnitTextureThenZero() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedUnitTextureThenZero(const ScopedUnitTextureThenZero&) = delete;
    ScopedUnitTextureThenZero& operator=(const ScopedUnitTextureThenZero&) = delete;

private:
    GLuint unit_;
};

// For a pass that sets blending per draw buffer: when the scope ends every draw buffer's blending is
// back to the host's default (off, add, one/zero), which is also what the scope expects to find, so
// nothing is asked of the driver.
class ScopedBlendThenDefault {
public:
    ScopedBlendThenDefault() = default;
    ~ScopedBlendThenDefault() {
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ZERO);
    }
    ScopedBlendThenDefault(const ScopedBlendThenDefault&) = delete;
    ScopedBlendThenDefault& operator=(const ScopedBlendThenDefault&) = delete;
};

}  // namespace ffglex

// Scoped GL bindings: each undoes what it changed when it leaves scope, so the host's
// context is back in its default state whatever path a pass takes.
#pragma once
#include <algorithm>

#include "ffgl/GL.h"

namespace ffglex {

// The framebuffer and viewport bindings as they stand while a frame runs. Each pass binds and restores
// them; asking the driver every time costs a round trip on a threaded driver, so within a frame the
// scoped bindings below keep this record instead and only the frame's start asks.
struct KnownBindings {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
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

class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo) : known_(CurrentKnownBindings()) {
        if (known_) {
            draw_ = known_->drawFramebuffer;
            read_ = known_->readFramebuffer;
            known_->drawFramebuffer = known_->readFramebuffer = static_cast<GLint>(fbo);
        } else {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        if (known_) {
            known_->drawFramebuffer = draw_;
            known_->readFramebuffer = read_;
        }
    }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    KnownBindings* known_;
    GLint draw_ = 0;
    GLint read_ = 0;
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
    }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    KnownBindings* known_;
    GLint saved_[4] = {0, 0, 0, 0};
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target_(target) { glBindTexture(target, texture); }
    ~ScopedTextureBinding() { glBindTexture(target_, 0); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLenum target_;
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

class ScopedBufferBinding {
public:
    ScopedBufferBinding(GLenum target, GLuint buffer) : target_(target) { glBindBuffer(target, buffer); }
    ~ScopedBufferBinding() { glBindBuffer(target_, 0); }
    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

private:
    GLenum target_;
};

// Binds a 2D texture on a unit for the life of the scope; the unit is left empty and unit 0 active.
class ScopedUnitTexture {
public:
    ScopedUnitTexture(GLuint unit, GLuint texture) : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, texture);
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedUnitTexture() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedUnitTexture(const ScopedUnitTexture&) = delete;
    ScopedUnitTexture& operator=(const ScopedUnitTexture&) = delete;

private:
    GLuint unit_;
};

}  // namespace ffglex

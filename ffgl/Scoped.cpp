#include "ffgl/Scoped.h"

namespace ffglex {

namespace {
// Per thread, since a host may drive contexts from more than one.
thread_local KnownBindings* known = nullptr;
}  // namespace

KnownBindings* CurrentKnownBindings() { return known; }

ScopedKnownBindings::ScopedKnownBindings() : outer_(known) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &known_.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &known_.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, known_.viewport);
    known = &known_;
}

ScopedKnownBindings::~ScopedKnownBindings() { known = outer_; }

}  // namespace ffglex

/*
 * Fills a per-thread record of the framebuffer, viewport, scissor and depth-test state from the
 * driver, which the scoped bindings then read and update instead of asking again. In checking
 * builds the record is compared with the driver as scopes end and a mismatch aborts the process;
 * in other builds both checks are empty.
 */
#include "ffgl/Scoped.h"

#if !defined(NDEBUG) && !defined(QZ_CHECK_BINDINGS)
#define QZ_CHECK_BINDINGS
#endif
#ifdef QZ_CHECK_BINDINGS
#include <cstdio>
#include <cstdlib>
#endif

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
    known_.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    known_.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    known = &known_;
}

ScopedKnownBindings::~ScopedKnownBindings() {
    CheckKnownBindings(&known_);
    // The outer record saw none of the changes made under this one, so it is right again only if
    // they have all been undone by now.
    known = outer_;
}

#ifdef QZ_CHECK_BINDINGS
namespace {
[[noreturn]] void BindingFault(const char* what) {
    std::fprintf(stderr, "Qor Zentrelle: %s\n", what);
    std::abort();
}
}  // namespace

void CheckKnownBindings(const KnownBindings* k) {
    // Scoped bindings used while no record is known pass null, and there is nothing to compare.
    if (!k) return;
    KnownBindings driver;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &driver.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &driver.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, driver.viewport);
    driver.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    driver.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    if (driver.drawFramebuffer != k->drawFramebuffer || driver.readFramebuffer != k->readFramebuffer ||
        !std::equal(driver.viewport, driver.viewport + 4, k->viewport) || driver.scissorTest != k->scissorTest ||
        driver.depthTest != k->depthTest) {
        BindingFault("a framebuffer, viewport, scissor or depth test binding changed outside the scoped bindings");
    }
}

void CheckNoProgramInUse() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // Program scopes end on program 0, so the outer one would go on with none.
    if (program != 0) BindingFault("a program scope would end another program's binding");
}
#else
void CheckKnownBindings(const KnownBindings*) {}
void CheckNoProgramInUse() {}
#endif

}  // namespace ffglex

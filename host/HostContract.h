// The state a host expects to find in its GL context after every call into a plug-in: the defaults,
// plus its own framebuffer and viewport. A plug-in that leaves anything else behind corrupts the host's
// next draw without any GL error, so the check names each difference.
#pragma once
#include <GL/glew.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qzhost {

class HostFramebuffer;

// What the host itself had set before the call; the zero value is a fresh context with nothing bound.
struct ContractExpectation {
    GLuint drawFramebuffer = 0;
    GLuint readFramebuffer = 0;
    std::array<GLint, 4> viewport = {0, 0, 0, 0};
    bool depthTest = false;
    bool scissorTest = false;
    // Judged only when known: a box the host never set is whatever its context began with.
    std::optional<std::array<GLint, 4>> scissorBox;

    // The host framebuffer bound for drawing and reading, the viewport covering it; the scissor box unknown.
    static ContractExpectation For(const HostFramebuffer& target);
    // The framebuffers, viewport and scissor box as they stand now, the rest at the defaults.
    static ContractExpectation FromCurrentBindings();
};

// One line per difference, e.g. "texture unit 3: GL_TEXTURE_2D bound to 7"; empty when all is as
// expected. Pending GL errors are reported and thereby cleared. The check restores what it touches.
std::vector<std::string> CheckHostContract(const ContractExpectation& expected);

// Puts every item that the check covers back as expected, so one fault is reported once and not again
// by every later call. Clears pending GL errors.
void RestoreHostContract(const ContractExpectation& expected);

// Collects the driver's KHR_debug messages of type error while it lives; inactive where the
// context offers no debug output. Restores the previous callback and debug-output switches.
class DebugMessageLog {
public:
    DebugMessageLog();
    ~DebugMessageLog();
    DebugMessageLog(const DebugMessageLog&) = delete;
    DebugMessageLog& operator=(const DebugMessageLog&) = delete;

    bool Active() const { return active_; }
    // The messages since the last call, oldest first.
    std::vector<std::string> Take();

private:
    static void GLAPIENTRY Receive(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                   const GLchar* message, const void* self);

    bool active_ = false;
    GLboolean wasEnabled_ = GL_FALSE;
    GLboolean wasSynchronous_ = GL_FALSE;
    GLDEBUGPROC previousCallback_ = nullptr;
    const void* previousUserParam_ = nullptr;
    std::vector<std::string> messages_;
};

}  // namespace qzhost

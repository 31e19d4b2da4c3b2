/*
 * Compares the OpenGL state of the current context with an expected state, puts that state back,
 * and collects driver error messages. CheckHostContract reads state through glGet calls and
 * returns one line of text per deviation, so an empty list means a match; RestoreHostContract
 * writes the same items instead of reading them. Both walk the same binding tables, so an entry
 * added there is checked and restored alike. An expectation comes from a framebuffer or from the
 * bindings of the moment. DebugMessageLog works apart from these and holds the debug callback
 * during its lifetime.
 */
#include "host/HostContract.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/HostGl.h"

namespace qzhost {
namespace {

// Serves blend, raster and error values from one table. This works because the listed constants
// have different numbers; before adding one, make sure its number is not already taken, as the
// first match wins. A value outside the table is printed in hex with at least four digits, so
// 0x123 gives "0x0123".
std::string EnumName(GLint value) {
    static const std::pair<GLenum, const char*> kNames[] = {
        {GL_ZERO, "GL_ZERO"},
        {GL_ONE, "GL_ONE"},
        {GL_SRC_COLOR, "GL_SRC_COLOR"},
        {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
        {GL_DST_COLOR, "GL_DST_COLOR"},
        {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
        {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
        {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
        {GL_DST_ALPHA, "GL_DST_ALPHA"},
        {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
        {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
        {GL_ONE_MINUS_CONSTANT_COLOR, "GL_ONE_MINUS_CONSTANT_COLOR"},
        {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
        {GL_ONE_MINUS_CONSTANT_ALPHA, "GL_ONE_MINUS_CONSTANT_ALPHA"},
        {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
        {GL_SRC1_COLOR, "GL_SRC1_COLOR"},
        {GL_ONE_MINUS_SRC1_COLOR, "GL_ONE_MINUS_SRC1_COLOR"},
        {GL_SRC1_ALPHA, "GL_SRC1_ALPHA"},
        {GL_ONE_MINUS_SRC1_ALPHA, "GL_ONE_MINUS_SRC1_ALPHA"},
        {GL_FUNC_ADD, "GL_FUNC_ADD"},
        {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
        {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
        {GL_MIN, "GL_MIN"},
        {GL_MAX, "GL_MAX"},
        {GL_CW, "GL_CW"},
        {GL_CCW, "GL_CCW"},
        {GL_POINT, "GL_POINT"},
        {GL_LINE, "GL_LINE"},
        {GL_FILL, "GL_FILL"},
        {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
        {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
        {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
    };
    for (const auto& [name, text] : kNames)
        if (static_cast<GLint>(name) == value) return text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(value));
    return hex;
}

// GL errors are a queue of flags; a lost context would answer forever, hence the bound.
std::vector<GLenum> DrainErrors() {
    std::vector<GLenum> errors;
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 16; e = glGetError()) errors.push_back(e);
    return errors;
}

// Pairs the enum that reads a binding with the one that sets it: the check uses query, the restore
// uses target. name is what the report prints. minVersion keeps an entry away from contexts that
// do not know it: 43 is skipped on OpenGL 4.1, which counts as 41, while 0 is asked for on each
// context. Without this the query itself would raise GL_INVALID_ENUM.
struct Binding {
    GLenum query;
    GLenum target;
    const char* name;
    int minVersion;  // major * 10 + minor
};

const Binding kTextureBindings[] = {
    {GL_TEXTURE_BINDING_1D, GL_TEXTURE_1D, "GL_TEXTURE_1D", 0},
    {GL_TEXTURE_BINDING_2D, GL_TEXTURE_2D, "GL_TEXTURE_2D", 0},
    {GL_TEXTURE_BINDING_3D, GL_TEXTURE_3D, "GL_TEXTURE_3D", 0},
    {GL_TEXTURE_BINDING_1D_ARRAY, GL_TEXTURE_1D_ARRAY, "GL_TEXTURE_1D_ARRAY", 0},
    {GL_TEXTURE_BINDING_2D_ARRAY, GL_TEXTURE_2D_ARRAY, "GL_TEXTURE_2D_ARRAY", 0},
    {GL_TEXTURE_BINDING_RECTANGLE, GL_TEXTURE_RECTANGLE, "GL_TEXTURE_RECTANGLE", 0},
    {GL_TEXTURE_BINDING_CUBE_MAP, GL_TEXTURE_CUBE_MAP, "GL_TEXTURE_CUBE_MAP", 0},
    {GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, "GL_TEXTURE_CUBE_MAP_ARRAY", 0},
    {GL_TEXTURE_BINDING_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER", 0},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE, GL_TEXTURE_2D_MULTISAMPLE, "GL_TEXTURE_2D_MULTISAMPLE", 0},
    {GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_2D_MULTISAMPLE_ARRAY, "GL_TEXTURE_2D_MULTISAMPLE_ARRAY", 0},
};

// The element-array binding belongs to the bound vertex array; with none bound it is the context's own.
const Binding kBufferBindings[] = {
    {GL_ARRAY_BUFFER_BINDING, GL_ARRAY_BUFFER, "GL_ARRAY_BUFFER", 0},
    {GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_ELEMENT_ARRAY_BUFFER, "GL_ELEMENT_ARRAY_BUFFER", 0},
    {GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER, "GL_UNIFORM_BUFFER", 0},
    {GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER, "GL_PIXEL_PACK_BUFFER", 0},
    {GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER, "GL_PIXEL_UNPACK_BUFFER", 0},
    {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER, "GL_TRANSFORM_FEEDBACK_BUFFER", 0},
    {GL_DRAW_INDIRECT_BUFFER_BINDING, GL_DRAW_INDIRECT_BUFFER, "GL_DRAW_INDIRECT_BUFFER", 0},
    {GL_COPY_READ_BUFFER_BINDING, GL_COPY_READ_BUFFER, "GL_COPY_READ_BUFFER", 0},
    {GL_COPY_WRITE_BUFFER_BINDING, GL_COPY_WRITE_BUFFER, "GL_COPY_WRITE_BUFFER", 0},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BUFFER, "GL_TEXTURE_BUFFER (buffer)", 0},
    {GL_ATOMIC_COUNTER_BUFFER_BINDING, GL_ATOMIC_COUNTER_BUFFER, "GL_ATOMIC_COUNTER_BUFFER", 42},
    {GL_SHADER_STORAGE_BUFFER_BINDING, GL_SHADER_STORAGE_BUFFER, "GL_SHADER_STORAGE_BUFFER", 43},
    {GL_DISPATCH_INDIRECT_BUFFER_BINDING, GL_DISPATCH_INDIRECT_BUFFER, "GL_DISPATCH_INDIRECT_BUFFER", 43},
};

// Puts the active texture unit back at the end of the scope, so that looking through the units
// does not itself change the state under test. The stored value is the full enum, GL_TEXTURE0 plus
// the unit, and goes back to glActiveTexture as it is.
class ScopedActiveTexture {
public:
    ScopedActiveTexture() : previous_(GetInt(GL_ACTIVE_TEXTURE)) {}
    ~ScopedActiveTexture() { glActiveTexture(previous_); }

private:
    GLint previous_;
};

void CheckTextureUnits(int version, std::vector<std::string>& out) {
    // Read and reported before the loop, which moves the active unit for its own queries. The enum
    // minus GL_TEXTURE0 gives the number to print, so GL_TEXTURE3 is reported as unit 3.
    const GLint active = GetInt(GL_ACTIVE_TEXTURE);
    if (active != GL_TEXTURE0)
        out.push_back("active texture unit " + std::to_string(active - GL_TEXTURE0) + ", expected 0");
    const GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    ScopedActiveTexture restore;
    for (GLint unit = 0; unit < units; ++unit) {
        // Texture and sampler binding queries answer for the active unit only, so each unit has to
        // be made active in turn.
        glActiveTexture(GL_TEXTURE0 + unit);
        const std::string prefix = "texture unit " + std::to_string(unit) + ": ";
        for (const Binding& b : kTextureBindings) {
            if (version < b.minVersion) continue;
            if (const GLint name = GetInt(b.query))
                out.push_back(prefix + b.name + " bound to " + std::to_string(name));
        }
        if (const GLint sampler = GetInt(GL_SAMPLER_BINDING))
            out.push_back(prefix + "sampler " + std::to_string(sampler) + " bound");
    }
}

// Covers the bindings that exist once per context rather than once per texture unit. Zero means
// nothing bound, so any other name is reported. The element-array entry is read through whichever
// vertex array is bound, so one forgotten vertex array can produce two lines: its own and that of
// its index buffer.
void CheckBindings(int version, std::vector<std::string>& out) {
    if (const GLint program = GetInt(GL_CURRENT_PROGRAM))
        out.push_back("program " + std::to_string(program) + " in use");
    if (const GLint pipeline = GetInt(GL_PROGRAM_PIPELINE_BINDING))
        out.push_back("program pipeline " + std::to_string(pipeline) + " bound");
    if (const GLint vao = GetInt(GL_VERTEX_ARRAY_BINDING))
        out.push_back("vertex array " + std::to_string(vao) + " bound");
    for (const Binding& b : kBufferBindings) {
        if (version < b.minVersion) continue;
        if (const GLint name = GetInt(b.query))
            out.push_back(std::string(b.name) + " bound to " + std::to_string(name));
    }
    if (const GLint renderbuffer = GetInt(GL_RENDERBUFFER_BINDING))
        out.push_back("GL_RENDERBUFFER bound to " + std::to_string(renderbuffer));
}

// Adds nothing when the values agree, so callers may pass each item without testing it first.
void ExpectEnum(const std::string& what, GLint actual, GLenum expected, std::vector<std::string>& out) {
    if (actual != static_cast<GLint>(expected))
        out.push_back(what + " " + EnumName(actual) + ", expected " + EnumName(expected));
}

// Blend state is per draw buffer; the plain calls set all of them alike, so a buffer past the first is
// named only where it differs from the first.
void CheckBlend(std::vector<std::string>& out) {
    static const std::pair<GLenum, const char*> kItems[] = {
        {GL_BLEND_EQUATION_RGB, "blend equation rgb"}, {GL_BLEND_EQUATION_ALPHA, "blend equation alpha"},
        {GL_BLEND_SRC_RGB, "blend source rgb"},        {GL_BLEND_SRC_ALPHA, "blend source alpha"},
        {GL_BLEND_DST_RGB, "blend destination rgb"},   {GL_BLEND_DST_ALPHA, "blend destination alpha"},
    };
    // Matches kItems by index: add equations, source factor one, destination factor zero. Keep
    // both arrays in the same order. These are also the values that RestoreHostContract sets.
    static const GLenum kExpected[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ZERO, GL_ZERO};
    // Slot 0 holds the enable flag and slots 1 to 6 the values of kItems, hence the k + 1 below.
    GLint first[7] = {};
    const GLint drawBuffers = GetInt(GL_MAX_DRAW_BUFFERS);
    for (GLint i = 0; i < drawBuffers; ++i) {
        GLint state[7];
        state[0] = glIsEnabledi(GL_BLEND, i);
        for (int k = 0; k < 6; ++k) glGetIntegeri_v(kItems[k].first, i, &state[k + 1]);
        // Copied before any comparison, so first is filled by the time later buffers are measured
        // against it.
        if (i == 0) std::copy(state, state + 7, first);
        const std::string prefix = i == 0 ? "" : "draw buffer " + std::to_string(i) + ": ";
        // With blending enabled on all of 8 buffers only the first is reported. Enabled on buffer
        // 2 alone, it gives "draw buffer 2: blending enabled". A buffer with blending off is not
        // reported, even when the first has it on.
        if (state[0] && (i == 0 || !first[0])) out.push_back(prefix + "blending enabled");
        for (int k = 0; k < 6; ++k)
            if (i == 0 || state[k + 1] != first[k + 1])
                ExpectEnum(prefix + kItems[k].second, state[k + 1], kExpected[k], out);
    }
}

void ExpectSwitch(const char* what, GLenum cap, bool expected, std::vector<std::string>& out) {
    const bool enabled = glIsEnabled(cap) == GL_TRUE;
    if (enabled != expected)
        out.push_back(std::string(what) + (enabled ? " enabled" : " disabled") + ", expected " +
                      (expected ? "enabled" : "disabled"));
}

std::string BoxText(const std::array<GLint, 4>& v) {
    return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
           std::to_string(v[3]) + ")";
}

void CheckRasterState(const ContractExpectation& expected, std::vector<std::string>& out) {
    ExpectSwitch("face culling", GL_CULL_FACE, false, out);
    ExpectEnum("front face", GetInt(GL_FRONT_FACE), GL_CCW, out);
    // Starts as GL_FILL in both places, so the back value is defined even if the driver writes
    // only one number.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    ExpectEnum("polygon mode", polygonMode[0], GL_FILL, out);
    // Speaks of the back only when it differs from the front, so a mode set for both faces gives
    // one line, not two.
    if (polygonMode[1] != polygonMode[0]) ExpectEnum("back polygon mode", polygonMode[1], GL_FILL, out);
    ExpectSwitch("depth test", GL_DEPTH_TEST, expected.depthTest, out);
    ExpectSwitch("scissor test", GL_SCISSOR_TEST, expected.scissorTest, out);
    // The box is optional: an expectation without one leaves it unchecked here and untouched in
    // RestoreHostContract.
    if (expected.scissorBox) {
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        if (box != *expected.scissorBox)
            out.push_back("scissor box " + BoxText(box) + ", expected " + BoxText(*expected.scissorBox));
    }
}

// Draw and read framebuffer are compared separately, because they can be bound apart and a
// forgotten read binding does not show in what is drawn.
void CheckTarget(const ContractExpectation& expected, std::vector<std::string>& out) {
    const GLint draw = GetInt(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint read = GetInt(GL_READ_FRAMEBUFFER_BINDING);
    if (draw != static_cast<GLint>(expected.drawFramebuffer))
        out.push_back("draw framebuffer " + std::to_string(draw) + ", expected " +
                      std::to_string(expected.drawFramebuffer));
    if (read != static_cast<GLint>(expected.readFramebuffer))
        out.push_back("read framebuffer " + std::to_string(read) + ", expected " +
                      std::to_string(expected.readFramebuffer));
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    if (viewport != expected.viewport)
        out.push_back("viewport " + BoxText(viewport) + ", expected " + BoxText(expected.viewport));
}

void SetSwitch(GLenum cap, bool on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Packs the version to suit Binding::minVersion: 4.1 becomes 41 and 4.6 becomes 46. Needs a
// current context.
int ContextVersion() { return GetInt(GL_MAJOR_VERSION) * 10 + GetInt(GL_MINOR_VERSION); }

}  // namespace

// Expects the target bound for both drawing and reading, with a viewport that covers it from the
// origin. Fields not set here keep their defaults.
ContractExpectation ContractExpectation::For(const HostFramebuffer& target) {
    ContractExpectation expected;
    expected.drawFramebuffer = target.Name();
    expected.readFramebuffer = target.Name();
    expected.viewport = {0, 0, target.Width(), target.Height()};
    return expected;
}

// Takes framebuffers, viewport and scissor box from the current context, so call it before the
// code whose effect on them is to be checked. The depth and scissor test switches are not read
// from GL and keep their defaults; a caller that wants other values must set them.
ContractExpectation ContractExpectation::FromCurrentBindings() {
    ContractExpectation expected;
    expected.drawFramebuffer = static_cast<GLuint>(GetInt(GL_DRAW_FRAMEBUFFER_BINDING));
    expected.readFramebuffer = static_cast<GLuint>(GetInt(GL_READ_FRAMEBUFFER_BINDING));
    glGetIntegerv(GL_VIEWPORT, expected.viewport.data());
    // The optional needs a value before GL can write into its array.
    expected.scissorBox.emplace();
    glGetIntegerv(GL_SCISSOR_BOX, expected.scissorBox->data());
    return expected;
}

std::vector<std::string> CheckHostContract(const ContractExpectation& expected) {
    std::vector<std::string> out;
    // Errors already waiting are taken out first and reported as such. Those found by the second
    // drain can then only come from the queries in between, which is why they carry a different
    // text. Both drains consume the flags, so a later glGetError no longer sees them.
    for (GLenum e : DrainErrors()) out.push_back("GL error " + EnumName(e));
    const int version = ContextVersion();
    CheckBindings(version, out);
    CheckTextureUnits(version, out);
    CheckBlend(out);
    CheckRasterState(expected, out);
    CheckTarget(expected, out);
    for (GLenum e : DrainErrors()) out.push_back("the contract check itself raised " + EnumName(e));
    return out;
}

// Sets each item without reading its old value, so it works from any starting state. Afterwards
// CheckHostContract with the same expectation should find nothing to report.
void RestoreHostContract(const ContractExpectation& expected) {
    const int version = ContextVersion();
    glUseProgram(0);
    glBindProgramPipeline(0);
    // Must come before the buffer loop. The element-array binding is part of the bound vertex
    // array, so clearing it while one is still bound would take the index buffer out of that
    // object.
    glBindVertexArray(0);
    for (const Binding& b : kBufferBindings)
        if (version >= b.minVersion) glBindBuffer(b.target, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLint units = GetInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        for (const Binding& b : kTextureBindings)
            if (version >= b.minVersion) glBindTexture(b.target, 0);
        // Takes the plain unit number, unlike glActiveTexture, which wants GL_TEXTURE0 added.
        glBindSampler(unit, 0);
    }
    // Needed after the loop, which ends with the last unit active.
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    // This call and glBlendFunc set all draw buffers at once, so differences between buffers
    // disappear too.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    SetSwitch(GL_DEPTH_TEST, expected.depthTest);
    SetSwitch(GL_SCISSOR_TEST, expected.scissorTest);
    if (const auto& box = expected.scissorBox) glScissor((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, expected.drawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, expected.readFramebuffer);
    glViewport(expected.viewport[0], expected.viewport[1], expected.viewport[2], expected.viewport[3]);
    // Discards errors, both those left from before and those raised here, so the next check does
    // not report them.
    DrainErrors();
}

// Remembers the callback, its user pointer and both switches, then installs itself. If the context
// offers no debug output, active_ is not set here, the destructor does nothing and no messages
// arrive. GL keeps the raw this pointer, so the object must stay at its address while active.
DebugMessageLog::DebugMessageLog() {
    if (!glDebugMessageCallback || !(GLEW_KHR_debug || GLEW_VERSION_4_3)) return;
    active_ = true;
    wasEnabled_ = glIsEnabled(GL_DEBUG_OUTPUT);
    wasSynchronous_ = glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    void* callback = nullptr;
    void* userParam = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, &callback);
    glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &userParam);
    previousCallback_ = reinterpret_cast<GLDEBUGPROC>(callback);
    previousUserParam_ = userParam;
    glDebugMessageCallback(&DebugMessageLog::Receive, this);
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous, so a message arrives inside the call that caused it.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
}

// Needs the same context current as the constructor had. Logs that overlap must end in reverse
// order, because each puts back the callback it found. A switch is turned off only if it was off
// before.
DebugMessageLog::~DebugMessageLog() {
    if (!active_) return;
    glDebugMessageCallback(previousCallback_, previousUserParam_);
    if (!wasEnabled_) glDisable(GL_DEBUG_OUTPUT);
    if (!wasSynchronous_) glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
}

// Hands the messages over and leaves an empty list, so each message is returned once.
std::vector<std::string> DebugMessageLog::Take() { return std::exchange(messages_, {}); }

void GLAPIENTRY DebugMessageLog::Receive(GLenum, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                                         const void* self) {
    // Keeps errors only; performance hints, deprecation notes and other types are dropped.
    if (type != GL_DEBUG_TYPE_ERROR) return;
    // The user pointer is the log that the constructor registered. GL passes it back as const,
    // hence the cast.
    auto* log = static_cast<DebugMessageLog*>(const_cast<void*>(self));
    // A negative length means that the message ends with a null character; otherwise length gives
    // the number of characters.
    log->messages_.push_back("driver: " + (length < 0 ? std::string(message) : std::string(message, length)));
}

}  // namespace qzhost

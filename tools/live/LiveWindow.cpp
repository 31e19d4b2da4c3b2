/*
 * Owns the GLFW window, its GL context and ImGui's set-up, and converts between window coordinates
 * and framebuffer pixels. PollEvents runs the callbacks, which reach the object through the
 * window's user pointer and store drops, key presses and double-clicks until a Take call empties
 * them. A frame runs from BeginFrame through EndFrame to Swap, with ReadPixels before the swap.
 * The cached framebuffer size is renewed at each poll, and the layout methods work from it.
 */
#include "tools/live/LiveWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "host/HostGl.h"

namespace qzlive {
namespace {

// The panel column, in window coordinates.
constexpr int kPanelWidth = 340;
constexpr int kSmallestPicture = 64;

// Shared by the error callback, which gets no user pointer, and by Open, which adds the text to
// its own reason.
std::string& LastGlfwError() {
    static std::string text;
    return text;
}

void RememberGlfwError(int, const char* description) {
    std::string& text = LastGlfwError();
    text = description ? description : "";
    // "X11: Failed to open display " names an empty DISPLAY by nothing.
    text.erase(text.find_last_not_of(' ') + 1);
}

// GLFW and its window system stay up for as long as a window lives; one window per process.
struct GlfwLibrary {
    bool ready = false;
    GlfwLibrary() { ready = glfwInit() == GLFW_TRUE; }
    ~GlfwLibrary() {
        if (ready) glfwTerminate();
    }
};

}  // namespace

std::unique_ptr<LiveWindow> LiveWindow::Open(int width, int height, const std::string& title, std::string* error) {
    // Set before glfwInit, which GLFW allows, so that a failed start leaves its description
    // behind.
    glfwSetErrorCallback(RememberGlfwError);
    static GlfwLibrary library;
    if (!library.ready) {
        *error = "cannot open a window: " + LastGlfwError();
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width + kPanelWidth, height, title.c_str(), nullptr, nullptr);
    if (!window) {
        *error = "cannot open a window with an OpenGL 4.1 core context: " + LastGlfwError();
        return nullptr;
    }
    // From here live owns the window, so each early return below destroys it through the
    // destructor.
    std::unique_ptr<LiveWindow> live(new LiveWindow(window));
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    // Where the context comes from EGL (Wayland), GLEW loads every entry point and then reports that it
    // found no GLX display.
    const GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        *error = "cannot load the OpenGL entry points";
        return nullptr;
    }
    // Clears errors that loading the entry points may have raised, so that later checks do not
    // blame them on other code.
    while (glGetError() != GL_NO_ERROR) {
    }
    glfwSwapInterval(1);
    glfwSetWindowSizeLimits(window, kPanelWidth + kSmallestPicture, kSmallestPicture, GLFW_DONT_CARE, GLFW_DONT_CARE);
    // The callbacks cast this pointer back without a null check, so it is set before they are. The
    // object is on the heap and keeps its address when live is returned.
    glfwSetWindowUserPointer(window, live.get());
    glfwSetDropCallback(window, OnDrop);
    // Set before ImGui's back-end, which calls these after its own.
    glfwSetKeyCallback(window, OnKey);
    glfwSetMouseButtonCallback(window, OnMouseButton);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // No imgui.ini in whatever folder qz-live was started from.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    if (!ImGui_ImplOpenGL3_Init("#version 410 core")) {
        *error = "cannot set up ImGui's OpenGL renderer";
        return nullptr;
    }
    live->UpdateSize();
    return live;
}

LiveWindow::LiveWindow(GLFWwindow* window) : window_(window) {}

// Also runs after an Open that stopped halfway, so each ImGui back-end is shut down only if its
// user data shows it was set up. The window goes last because the renderer deletes GL objects in
// its context.
LiveWindow::~LiveWindow() {
    if (ImGui::GetCurrentContext()) {
        if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplOpenGL3_Shutdown();
        if (ImGui::GetIO().BackendPlatformUserData) ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    glfwDestroyWindow(window_);
}

void LiveWindow::Show() { glfwShowWindow(window_); }

bool LiveWindow::ShouldClose() const { return glfwWindowShouldClose(window_) == GLFW_TRUE; }

void LiveWindow::Close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

void LiveWindow::PollEvents(double timeout) {
    if (timeout > 0.0)
        glfwWaitEventsTimeout(timeout);
    else
        glfwPollEvents();
    // Taken after the events are handled: during a poll the callbacks still see the end of the
    // poll before.
    lastPollEnd_ = glfwGetTime();
    UpdateSize();
}

std::vector<std::string> LiveWindow::TakeDroppedPaths() { return std::exchange(dropped_, {}); }

WindowInput LiveWindow::TakeInput() { return std::exchange(input_, {}); }

void LiveWindow::OnDrop(GLFWwindow* window, int count, const char** paths) {
    auto* live = static_cast<LiveWindow*>(glfwGetWindowUserPointer(window));
    for (int i = 0; i < count; ++i) live->dropped_.push_back(paths[i]);
}

void LiveWindow::OnKey(GLFWwindow* window, int key, int, int action, int) {
    if (action == GLFW_PRESS) static_cast<LiveWindow*>(glfwGetWindowUserPointer(window))->input_.keys.push_back(key);
}

// Events come in when the window is polled, which a slow frame may hold off for longer than a
// double-click lasts. A press handed over by a poll happened after the poll before it ended, and before
// now; two presses that may have been within the double-click time make a double-click.
void LiveWindow::OnMouseButton(GLFWwindow* window, int button, int action, int) {
    if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) return;
    auto* live = static_cast<LiveWindow*>(glfwGetWindowUserPointer(window));
    // Compares the earliest moment this press can have happened with the latest for the first one.
    // If the first was handled at 10.5, that poll ended at 10.6 and this press arrives at 11.2,
    // the gap counts as 0.1 s. Two presses in one poll give a negative gap and also pass.
    const bool second = live->firstClickLatest_ >= 0.0 &&
                        live->lastPollEnd_ - live->firstClickLatest_ <= ImGui::GetIO().MouseDoubleClickTime;
    live->input_.doubleClick |= second;
    // After a double-click the mark is cleared, so a third press starts a new pair instead of
    // making a second double-click.
    live->firstClickLatest_ = second ? -1.0 : glfwGetTime();
}

void LiveWindow::UpdateSize() { glfwGetFramebufferSize(window_, &width_, &height_); }

// Framebuffer pixels per window coordinate, 2 on a typical high-density screen. A window without
// width gives 1, which avoids a division by zero.
float LiveWindow::Scale() const {
    int windowWidth = 0, windowHeight = 0;
    glfwGetWindowSize(window_, &windowWidth, &windowHeight);
    return windowWidth > 0 ? static_cast<float>(width_) / windowWidth : 1.0f;
}

int LiveWindow::PictureWidth() const {
    // At scale 2 the panel takes 680 pixels, so a framebuffer 2000 wide leaves 1320 for the
    // picture. The lower bound covers a window narrower than the panel.
    return std::max(0, width_ - static_cast<int>(kPanelWidth * Scale() + 0.5f));
}

float LiveWindow::PanelX() const { return PictureWidth() / Scale(); }
float LiveWindow::PanelWidth() const { return kPanelWidth; }
float LiveWindow::PanelHeight() const { return height_ / Scale(); }

void LiveWindow::BeginFrame() {
    const GLfloat background[4] = {0.06f, 0.06f, 0.07f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, background);
    // Both back-ends go before ImGui::NewFrame, which uses the display size and input they supply.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

void LiveWindow::EndFrame() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

qzhost::Image LiveWindow::ReadPixels() const {
    qzhost::Image picture = qzhost::ReadFramebuffer(0, width_, height_);
    // Drawing may leave any alpha in the window, so each pixel's fourth byte is set to opaque.
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    return picture;
}

void LiveWindow::Swap() { glfwSwapBuffers(window_); }

bool LiveWindow::ResizePicture(int width, int height, std::string* error) {
    const float scale = Scale();
    // Turns pixels into window coordinates: at scale 2, 640x360 asks for 320 + 340 = 660 by 180.
    glfwSetWindowSize(window_, static_cast<int>(width / scale + 0.5f) + kPanelWidth,
                      static_cast<int>(height / scale + 0.5f));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The window system may apply the size later or not at all, so this polls until the cached
    // size matches or time runs out. Input that arrives meanwhile stays stored for the Take calls.
    while (PictureWidth() != width || height_ != height) {
        if (std::chrono::steady_clock::now() > giveUp) {
            *error = "the window system did not give the window a " + std::to_string(width) + "x" +
                     std::to_string(height) + " picture area";
            return false;
        }
        PollEvents(0.05);
    }
    return true;
}

}  // namespace qzlive

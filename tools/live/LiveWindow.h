// qz-live's one window: an OpenGL 4.1 core context from GLFW, the plug-in's picture on the left and
// Dear ImGui's panel in a column on the right. Sizes here are framebuffer pixels.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/Image.h"

struct GLFWwindow;

namespace qzlive {

// Keys and double-clicks since the last frame, kept by the window itself: while one slow frame renders,
// a key's press and release, or both clicks of a double-click, arrive together, and ImGui 1.86 would
// see one press at most.
struct WindowInput {
    std::vector<int> keys;  // GLFW key codes of presses, not repeats
    bool doubleClick = false;
};

class LiveWindow {
public:
    // A window whose picture area is width x height, its context current, GL entry points loaded and
    // ImGui set up; hidden until Show, so a failure to start flashes no window. Null with a one-line
    // reason.
    static std::unique_ptr<LiveWindow> Open(int width, int height, const std::string& title, std::string* error);
    // ImGui's GL objects and the context go; everything else drawn in the context must be gone first.
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    void Show();
    bool ShouldClose() const;
    void Close();
    // Handles what the window system sent; waits up to timeout seconds for something when asked.
    void PollEvents(double timeout);
    // Files dropped on the window since the last call.
    std::vector<std::string> TakeDroppedPaths();
    WindowInput TakeInput();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int PictureWidth() const;
    // The panel column in ImGui's coordinates.
    float PanelX() const;
    float PanelWidth() const;
    float PanelHeight() const;

    // Clears the window and starts ImGui's frame.
    void BeginFrame();
    // ImGui's panel over everything drawn since BeginFrame.
    void EndFrame();
    // The whole window as drawn since BeginFrame, opaque.
    qzhost::Image ReadPixels() const;
    void Swap();

    // Resizes the window so its picture area becomes width x height, and waits until the window
    // system has done so; false with a reason after a few seconds.
    bool ResizePicture(int width, int height, std::string* error);

private:
    explicit LiveWindow(GLFWwindow* window);
    void UpdateSize();
    float Scale() const;
    static void OnDrop(GLFWwindow* window, int count, const char** paths);
    static void OnKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void OnMouseButton(GLFWwindow* window, int button, int action, int mods);

    GLFWwindow* window_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::string> dropped_;
    WindowInput input_;
    double lastPollEnd_ = 0.0;
    double firstClickLatest_ = -1.0;
};

}  // namespace qzlive

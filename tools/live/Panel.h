// The side panel, drawn with Dear ImGui each frame: what plays, how fast the plug-in runs, pause, step,
// screenshot, and one control per parameter as the plug-in lists it. Also the window's keys.
#pragma once
#include <string>
#include <vector>

#include "tools/live/Controls.h"
#include "tools/live/LiveWindow.h"

namespace qzlive {

struct PanelStatus {
    std::string pluginName;
    std::string inputName;
    int outputWidth = 0;
    int outputHeight = 0;
    double fps = 0.0;
    double pluginMilliseconds = 0.0;
    bool paused = false;
    std::string note;  // the last screenshot written, or a dropped file that would not play
    bool noteIsError = false;
    std::vector<std::string> glFaults;
};

struct PanelRequests {
    bool togglePause = false;
    bool step = false;
    bool screenshot = false;
    bool close = false;
    bool changed = false;  // a parameter was set or reset
    std::string refusal;   // what the plug-in refused to take, as one line
};

// The panel as a column at x of the given size, in ImGui's coordinates, with the keys and double-clicks
// since the last frame.
PanelRequests DrawPanel(float x, float width, float height, const WindowInput& input, const PanelStatus& status,
                        Controls& controls);

// A message across the top of the picture area (width wide, in ImGui's coordinates), for a frame that
// shows no picture of the plug-in.
void DrawFrameMessage(const std::string& message, float width);

}  // namespace qzlive

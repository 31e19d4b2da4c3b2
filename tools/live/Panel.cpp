/*
 * Draws the side panel and turns what the user does in it into a PanelRequests value for the
 * caller. DrawPanel reads the frame's keys first, then emits the widgets in immediate mode, so a
 * button or slider reports its use from the very call that draws it. DrawControl runs once per
 * parameter, hands a changed value to Controls at once, and leaves a changed flag or a refusal
 * text in the requests. Pause, step, screenshot and close are left to the caller to carry out.
 * DrawFrameMessage stands apart and paints over the picture; both need an ImGui frame in progress.
 */
#include "tools/live/Panel.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ffgl/FFGLTypes.h"

namespace qzlive {
namespace {

const ImVec4 kErrorColour(1.0f, 0.45f, 0.4f, 1.0f);
const ImVec4 kNoteColour(0.6f, 0.85f, 0.6f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.3f, 1.0f);

// The plug-in's own text for the value, as ImGui shows a format without conversions as it is.
std::string AsFormat(const std::string& text) {
    std::string format;
    // "50%" becomes "50%%", which the formatter prints as "50%"; a single percent sign would start
    // a conversion.
    for (const char c : text) format += c == '%' ? std::string("%%") : std::string(1, c);
    return format;
}

// Keys belong to a text field while one is being typed into (a control after Ctrl+click).
void ReadKeys(const std::vector<int>& keys, PanelRequests* requests) {
    if (ImGui::GetIO().WantTextInput) return;
    for (const int key : keys) {
        // Exclusive or, so two presses of Space within one frame cancel out as they would over two
        // frames. The other keys are plain requests, where a repeat adds nothing.
        requests->togglePause ^= key == GLFW_KEY_SPACE;
        requests->step |= key == GLFW_KEY_RIGHT;
        requests->screenshot |= key == GLFW_KEY_S;
        requests->close |= key == GLFW_KEY_ESCAPE;
    }
}

void DrawControl(size_t i, Controls& controls, bool doubleClick, PanelRequests* requests) {
    const qztools::ParamInfo& p = controls.Info(i);
    const std::string shown = p.displayName.empty() ? p.name : p.displayName;
    // ImGui hides what follows "##" but hashes it into the widget's ID, so two parameters that
    // share a name still get separate controls: "Size" at index 3 is labelled "Size##3".
    const std::string label = shown + "##" + std::to_string(i);
    bool set = false;
    bool accepted = true;
    switch (p.type) {
        case ffabi::kParamOption:
            if (ImGui::BeginCombo(label.c_str(), controls.Text(i).c_str())) {
                for (const auto& [optionLabel, value] : p.options) {
                    if (ImGui::Selectable(optionLabel.c_str(), controls.Value(i) == value)) {
                        accepted = controls.Set(i, value);
                        set = true;
                    }
                }
                ImGui::EndCombo();
            }
            break;
        case ffabi::kParamBoolean: {
            bool on = controls.Value(i) > 0.5f;
            if (ImGui::Checkbox(label.c_str(), &on)) {
                accepted = controls.Set(i, on ? 1.0f : 0.0f);
                set = true;
            }
            break;
        }
        case ffabi::kParamEvent:
            // An event is on while the button is held.
            ImGui::Button(label.c_str());
            // A press and its release are two separate sets, 1 on the frame the button goes down
            // and 0 on the frame it comes up. Testing the button's return value would miss the
            // press.
            if (ImGui::IsItemActivated() || ImGui::IsItemDeactivated()) {
                accepted = controls.Set(i, ImGui::IsItemActivated() ? 1.0f : 0.0f);
                set = true;
            }
            break;
        case ffabi::kParamText:
        case ffabi::kParamFile:
        case ffabi::kParamBuffer:
            ImGui::LabelText(label.c_str(), "%s", controls.Text(i).c_str());
            // Leaves before the double-click reset below, as these types are shown here without
            // being edited.
            return;
        case ffabi::kParamInteger: {
            // Rounded, not cut: a stored 2.9999 shows as 3, where a bare cast would give 2.
            int value = static_cast<int>(std::lround(controls.Value(i)));
            if (ImGui::SliderInt(label.c_str(), &value, static_cast<int>(p.min), static_cast<int>(p.max),
                                 AsFormat(controls.Text(i)).c_str(), ImGuiSliderFlags_AlwaysClamp)) {
                accepted = controls.Set(i, static_cast<float>(value));
                set = true;
            }
            break;
        }
        default: {
            float value = controls.Value(i);
            // The clamp flag also holds a number typed after Ctrl+click within min and max;
            // without it ImGui limits dragging alone.
            if (ImGui::SliderFloat(label.c_str(), &value, p.min, p.max, AsFormat(controls.Text(i)).c_str(),
                                   ImGuiSliderFlags_AlwaysClamp)) {
                accepted = controls.Set(i, value);
                set = true;
            }
            break;
        }
    }
    // The first click of a double-click may already have moved the control; the second puts it back.
    if (doubleClick && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        // Reset stands on the left of && so that it runs even when the set above was refused; a
        // refusal of either one is kept.
        accepted = controls.Reset(i) && accepted;
        set = true;
    }
    requests->changed |= set;
    // One refusal fits in the requests, so a later control's text replaces an earlier one from the
    // same frame.
    if (!accepted) requests->refusal = "the plug-in refused the value of " + shown + " (code 8 answered failure)";
}

}  // namespace

PanelRequests DrawPanel(float x, float width, float height, const WindowInput& input, const PanelStatus& status,
                        Controls& controls) {
    PanelRequests requests;
    ReadKeys(input.keys, &requests);
    // Placed and sized anew on each frame, so the panel follows the window when it is resized.
    ImGui::SetNextWindowPos(ImVec2(x, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("panel", nullptr, flags);
    // Printed unformatted, so a percent sign in the plug-in's name is harmless; the texts below go
    // through "%s" for the same reason.
    ImGui::TextUnformatted(status.pluginName.c_str());
    ImGui::TextDisabled("%s, output %dx%d", status.inputName.c_str(), status.outputWidth, status.outputHeight);
    ImGui::Text("%.1f fps   %.1f ms per frame (plug-in)", status.fps, status.pluginMilliseconds);

    // The fixed width keeps the buttons to the right from shifting when the label changes between
    // Play and Pause.
    requests.togglePause |= ImGui::Button(status.paused ? "Play" : "Pause", ImVec2(60.0f, 0.0f));
    ImGui::SameLine();
    // Greyed out while playing. The Right key is not held back this way: its request reaches the
    // caller while playing too.
    ImGui::BeginDisabled(!status.paused);
    requests.step |= ImGui::Button("Step");
    ImGui::EndDisabled();
    ImGui::SameLine();
    requests.screenshot |= ImGui::Button("Screenshot");
    ImGui::SameLine();
    if (ImGui::Button("Reset all")) {
        if (!controls.ResetAll()) requests.refusal = "the plug-in refused a default value (code 8 answered failure)";
        // Set even after a refusal, since other parameters may have taken their defaults.
        requests.changed = true;
    }
    if (!status.note.empty()) {
        // A wrap position of 0 means the right edge of the window's content, so long lines break
        // inside the column.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(status.noteIsError ? kErrorColour : kNoteColour, "%s", status.note.c_str());
        ImGui::PopTextWrapPos();
    }
    if (!status.glFaults.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        for (const std::string& fault : status.glFaults) ImGui::TextColored(kWarningColour, "%s", fault.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::Separator();

    // Leaves the rest of the row for the label: in a panel 300 wide, a slider takes 165.
    ImGui::PushItemWidth(width * 0.55f);
    for (size_t i = 0; i < controls.Count(); ++i) DrawControl(i, controls, input.doubleClick, &requests);
    ImGui::PopItemWidth();

    ImGui::Separator();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("Space: pause   Right: step   S: screenshot   Esc: close. Double-click a control for its "
                        "default. Drop a picture or a video on the window to play it.");
    ImGui::PopTextWrapPos();
    ImGui::End();
    return requests;
}

void DrawFrameMessage(const std::string& message, float width) {
    constexpr float kMargin = 12.0f, kPadding = 6.0f;
    // Margin and padding on both sides take 36, so a width of 300 wraps at 264. A width of 60
    // would leave 24 and is raised to 40, which keeps the wrap width positive in a very narrow
    // window.
    const float wrap = std::max(width - 2.0f * (kMargin + kPadding), 40.0f);
    // Measured with the same wrap width as the drawing below, or the box would not fit the text.
    // The false keeps anything after "##" in the message.
    const ImVec2 size = ImGui::CalcTextSize(message.c_str(), nullptr, false, wrap);
    const ImVec2 at(kMargin + kPadding, kMargin + kPadding);
    // The foreground list is painted over the ImGui windows and needs no Begin and End of its own.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddRectFilled(ImVec2(kMargin, kMargin), ImVec2(at.x + size.x + kPadding, at.y + size.y + kPadding),
                        IM_COL32(150, 20, 20, 230), 3.0f);
    draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, IM_COL32(255, 255, 255, 255), message.c_str(), nullptr,
                  wrap);
}

}  // namespace qzlive

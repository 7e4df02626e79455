#pragma once
// Small layout pieces the floating windows share, beside the views' widgets.hpp.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <imgui.h>

#include "gui/views/view_colours.hpp"

namespace kestrion::gui {

namespace colour {
inline constexpr Rgb offline{160, 160, 160};
inline constexpr Rgb emergency_fill{139, 0, 0};
}  // namespace colour

// Places items left to right and starts a new line before one that would not fit the window's width.
class FlowRow {
public:
    // Call before drawing an item of the given width.
    void place(float width);
    // Before a button or a checkbox with this label (our own, never server text), or a text.
    void place_button(const char* label);
    void place_checkbox(const char* label);
    void place_text(std::string_view text);

private:
    bool first_ = true;
};

// A button with one of our own labels, drawn disabled unless `enabled`; true when clicked while enabled.
bool button_if(bool enabled, const char* label);

// One entry of a drop-down that stores a word: what the list shows and the word it stores.
struct WordChoice {
    const char* label;
    const char* word;
};
// A drop-down whose closed face shows the stored word itself and whose entries replace it.
void word_choice(const char* id, float width, std::string& stored, std::span<const WordChoice> choices);

// A slider drawn without its value, then the value as `shown` writes it and the slider's name beside it:
// inside the slider, the grab would cover the value's digits. A typed value (Ctrl+click) is kept within
// the range. True when the value changed.
template <typename Value, typename Shown>
bool slider_with_value(const char* id, float width, Value& value, Value lowest, Value highest, Shown shown,
                       const char* name) {
    static_assert(std::is_same_v<Value, std::int32_t> || std::is_same_v<Value, std::uint32_t> ||
                  std::is_same_v<Value, float>);
    constexpr ImGuiDataType type = std::is_same_v<Value, float>          ? ImGuiDataType_Float
                                   : std::is_same_v<Value, std::int32_t> ? ImGuiDataType_S32
                                                                         : ImGuiDataType_U32;
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::SliderScalar(id, type, &value, &lowest, &highest, "", ImGuiSliderFlags_AlwaysClamp);
    value = std::clamp(value, lowest, highest);
    ImGui::SameLine();
    const std::string value_text = shown(value);
    ImGui::TextUnformatted(value_text.c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(name);
    return changed;
}

// A window's title-bar close button clears its open flag once the frame's drawing is done.
class CloseButton {
public:
    explicit CloseButton(bool& flag) : flag_(flag) {}
    ~CloseButton() {
        if (!open_) flag_ = false;
    }
    CloseButton(const CloseButton&) = delete;
    CloseButton& operator=(const CloseButton&) = delete;
    bool* open() { return &open_; }

private:
    bool& flag_;
    bool open_ = true;
};

}  // namespace kestrion::gui

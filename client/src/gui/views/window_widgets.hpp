#pragma once
// Small layout pieces the floating windows share, beside the views' widgets.hpp.

#include <span>
#include <string>
#include <string_view>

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
    void place_button(const char* label, bool small = false);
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

#pragma once
// The keyboard shortcuts of the frame: Ctrl+K (quick switcher), Ctrl+D (direct messages), Ctrl+Comma
// (settings) and Alt+Left (back), exclusive in that order, and Escape, which closes one thing.

#include "gui/shell/frame_events.hpp"

namespace kestrion::gui {

class Desktop;

struct ShortcutFlags {
    bool switcher = false;       // Ctrl+K
    bool direct_messages = false;  // Ctrl+D
    bool settings = false;       // Ctrl+Comma
    bool back = false;           // Alt+Left
    bool escape = false;
};

// Presses in this frame, auto-repeats included; other modifiers held as well do not matter.
ShortcutFlags shortcut_test(const FrameInput& input);

// Before anything is drawn: Escape takes the keyboard from a text field and keeps the field's text.
void keep_typed_text_on_escape(const ShortcutFlags& pressed);

void apply_shortcuts(Desktop& desktop, const ShortcutFlags& pressed);

}  // namespace kestrion::gui

/*
 * Puts itself between ImGui and the clipboard functions already installed: the constructor saves
 * both and the data pointer they share, the callbacks forward to them, and the destructor restores
 * them.
 */
#include "gui/shell/pasted_text_notes.hpp"

#include <imgui.h>

#include "gui/shell/font_rebuilder.hpp"

namespace kestrion::gui {

PastedTextNotes::PastedTextNotes(FontRebuilder& fonts) : fonts_(fonts) {
    ImGuiIO& io = ImGui::GetIO();
    back_end_reader_ = io.GetClipboardTextFn;
    back_end_writer_ = io.SetClipboardTextFn;
    back_end_data_ = io.ClipboardUserData;
    io.GetClipboardTextFn = read_clipboard;
    io.SetClipboardTextFn = write_clipboard;
    io.ClipboardUserData = this;
}

// The ImGui context that was current at construction must still exist and be current here, since
// the saved functions go into whichever one is.
PastedTextNotes::~PastedTextNotes() {
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = back_end_reader_;
    io.SetClipboardTextFn = back_end_writer_;
    io.ClipboardUserData = back_end_data_;
}

const char* PastedTextNotes::read_clipboard(void* self) {
    auto& notes = *static_cast<PastedTextNotes*>(self);
    const char* text = notes.back_end_reader_ != nullptr ? notes.back_end_reader_(notes.back_end_data_) : nullptr;
    // Null, as when no reader was installed, goes back to the caller unnoted.
    if (text != nullptr) notes.fonts_.note_typed(text);
    return text;
}

void PastedTextNotes::write_clipboard(void* self, const char* text) {
    const auto& notes = *static_cast<const PastedTextNotes*>(self);
    if (notes.back_end_writer_ != nullptr) notes.back_end_writer_(notes.back_end_data_, text);
}

}  // namespace kestrion::gui

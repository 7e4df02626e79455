#pragma once
// Text pasted into a field, noted for the fonts as the toolkit reads it from the clipboard: typed
// characters come as events of the frame, pasted ones only this way. Wraps the clipboard reader of the
// current ImGui context (the GLFW back end's) for as long as it lives.

namespace kestrion::gui {

class FontRebuilder;

class PastedTextNotes {
public:
    explicit PastedTextNotes(FontRebuilder& fonts);
    PastedTextNotes(const PastedTextNotes&) = delete;
    PastedTextNotes& operator=(const PastedTextNotes&) = delete;
    // Gives the back end its reader back.
    ~PastedTextNotes();

private:
    static const char* read_clipboard(void* self);
    // The writer shares the reader's data, which is ours now: it is handed the back end's.
    static void write_clipboard(void* self, const char* text);

    FontRebuilder& fonts_;
    const char* (*back_end_reader_)(void*) = nullptr;
    void (*back_end_writer_)(void*, const char*) = nullptr;
    void* back_end_data_ = nullptr;
};

}  // namespace kestrion::gui

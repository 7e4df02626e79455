#pragma once
// What the shell lends the views for one frame besides `Desktop`: the fonts of the four text styles,
// the few platform services a view may start, and the layout the conversation pages keep between
// frames. None of them blocks the frame.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/desktop/gui_context.hpp"
#include "gui/text/link_opener.hpp"
#include "gui/views/field_focus.hpp"
#include "gui/views/window_places.hpp"
#include "gui/views/conversation_layout.hpp"

struct ImFont;

namespace kestrion::gui {

// The text styles: heading 22, body 15, button 14, small 12.5 points in the proportional font, and mono
// 13 points in the monospace one (addresses, logs).
struct ViewFonts {
    ImFont* heading = nullptr;
    ImFont* body = nullptr;
    ImFont* button = nullptr;
    ImFont* small = nullptr;
    ImFont* mono = nullptr;
};

// Text a view draws from outside the desktop's state (a file it reads): noted so that the fonts learn
// its characters, which a later frame then draws.
class TextSeen {
public:
    virtual ~TextSeen() = default;
    virtual void note(std::string_view text) = 0;
};

// A multi-select file-open dialog that runs beside the frame loop: `start` opens it for a purpose (the
// place the files are for), and a later frame's `take_chosen` hands over the answer once, with that
// purpose, so files chosen for one conversation never go to another that was opened meanwhile.
struct FileChoice {
    std::string purpose;
    std::vector<std::filesystem::path> paths;   // in the dialog's order; empty when the user cancelled
};

class FileDialog {
public:
    virtual ~FileDialog() = default;
    // False when a dialog is already open or none could be started.
    virtual bool start(const std::string& purpose) = 0;
    virtual std::optional<FileChoice> take_chosen() = 0;
};

struct FrameInput;   // gui/shell/frame_events.hpp

struct ViewServices {
    ViewFonts fonts;
    FileDialog& file_dialog;
    LinkOpener& links;
    // This frame's input (keys held, events in order); set by the frame driver before the views draw.
    const FrameInput* input = nullptr;
    // The window's loop, for a drawing that moves by itself (a busy indicator) to ask for its next frame;
    // set by the frame driver with the input.
    GuiContext* repaint = nullptr;
    // The status line, for the drawing helpers that report without the whole Desktop (a copy); set by
    // the frame driver with the input.
    std::optional<std::string>* status = nullptr;
    // Where the floating windows were, kept from frame to frame.
    WindowPlaces windows{};
    // The Members window's columns: the widest name and role drawn since it opened, so that they stay
    // put while its rows scroll by.
    struct MemberColumns {
        int opened = -1;
        float name = 0;
        float role = 0;
    } member_columns{};
    TextSeen* text_seen = nullptr;
    // The fields that get the keyboard from code: the first of "Add a server" when it opens, and the
    // composer when "Edit" puts a draft back into it.
    FieldFocus add_server_focus;
    FieldFocus composer_focus;
    // The conversation pages' row heights and anchors, kept from frame to frame, and those of the user's
    // messages under their lists that the server has not confirmed.
    std::shared_ptr<ConversationLayouts> layouts = std::make_shared<ConversationLayouts>();
    std::shared_ptr<ConversationLayouts> outgoing_layouts = std::make_shared<ConversationLayouts>();
};

}  // namespace kestrion::gui

#pragma once
// Small drawing helpers shared by the views. Every text here may come from the server, so none of it
// goes through a format string or becomes part of an ImGui label: labels and ids are our own ("##..."
// plus PushID with an index), and the text is drawn beside them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "gui/desktop/gui_context.hpp"
#include "gui/views/view_colours.hpp"

namespace kestrion::gui {

ImVec4 to_imvec4(Rgb colour);
ImU32 to_imu32(Rgb colour);

void text(std::string_view value);
void text_coloured(std::string_view value, Rgb colour);
// Emphasised text: white instead of the theme's off-white.
void strong_text(std::string_view value);
// Dimmed text (the theme's disabled colour).
void weak_text(std::string_view value);
void wrapped_text(std::string_view value);
// A warning in the warning colour, wrapped at a width that keeps a window that fits its content
// narrow whatever the text is.
void warning_text(std::string_view value);

// Puts `value` on the clipboard and says so in the status line.
void copy_to_clipboard(const std::string& value, std::optional<std::string>& status);
void weak_wrapped_text(std::string_view value);

// A tooltip with `value` while the last item is hovered, wrapped to stay inside the main window.
void hover_text(std::string_view value);

// Server text in a fixed width: `value` whole when it fits `width` points in the current font, else cut
// after a character with "…" appended; drawn as a name (shown_names.hpp), without its direction controls
// and isolated from what is drawn beside it.
std::string fit_to_width(std::string_view value, float width);
// `prefix`, `name` and `suffix` on one line of at most `width` points; only the name is cut.
std::string fit_name(std::string_view prefix, std::string_view name, std::string_view suffix, float width);
// Draws `value` cut to `width` (the room left on the line when none is given); a cut text shows whole
// while hovered.
void fitted_text(std::string_view value, std::optional<Rgb> colour = std::nullopt, float width = 0);
// Draws a message of ours (a status, a prompt), which may hold server text, in `width`: on one row when
// it fits; else with its long words (paths, addresses) shortened in their middle and wrapped onto up
// to `most_rows` rows, and beyond them with its own middle given way, so that what went wrong (its
// start) and why (its end) stay in view. Shown other than whole, it shows whole while hovered.
void fitted_message(std::string_view value, Rgb colour, float width, std::size_t most_rows);

// A button showing `label` (drawn as text), `id` naming it within the current id scope. A zero size
// fits the label. Disabled buttons draw dimmed and never report a click.
bool text_button(const char* id, std::string_view label, ImVec2 size = {0, 0}, bool enabled = true);
// A selectable row showing `label`, as wide as the label when `fit` is set and as the area otherwise.
bool text_selectable(const char* id, std::string_view label, bool selected, Rgb colour, bool fit = false);

// Busy indicator of `radius` points, turning with the frame time: it asks `repaint` (when set) for the
// frame of its next step, so it turns in a window that nothing else wakes.
void spinner(float radius, GuiContext* repaint);

// Draws a rounded box behind what is drawn between `begin` and `end`, sized to that content plus the
// margins, so the box fits whatever the content turned out to be.
class BoxedGroup {
public:
    // Margins left and top, then right and bottom; no fill or border where none is given.
    BoxedGroup(ImVec2 margin_min, ImVec2 margin_max, float rounding, std::optional<Rgb> fill = std::nullopt,
               std::optional<Rgb> border = std::nullopt);
    ~BoxedGroup();
    BoxedGroup(const BoxedGroup&) = delete;
    BoxedGroup& operator=(const BoxedGroup&) = delete;

    // Extends the box to at least this width (the content's own width is used otherwise).
    void set_min_width(float width) { min_width_ = width; }
    // The box's corners, once `end` has run.
    ImVec2 min() const { return start_; }
    ImVec2 max() const { return max_; }
    void end();

private:
    ImVec2 margin_max_;
    float rounding_;
    std::optional<Rgb> fill_;
    std::optional<Rgb> border_;
    ImDrawListSplitter splitter_;   // one per box, so boxes may nest
    ImVec2 start_;
    float min_width_ = 0;
    ImVec2 max_;
    bool ended_ = false;
};

}  // namespace kestrion::gui

namespace kestrion::gui {

// Draws with `font` (the current one when null) at `points`, for the few texts whose size is none of
// the four text styles.
class FontAt {
public:
    FontAt(ImFont* font, float points);
    ~FontAt();
    FontAt(const FontAt&) = delete;
    FontAt& operator=(const FontAt&) = delete;

private:
    ImFont* font_;
    float saved_scale_;
};

}  // namespace kestrion::gui

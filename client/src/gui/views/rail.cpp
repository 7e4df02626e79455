/*
 * Draws the narrow server rail from top to bottom: logo, one button per server in view, the
 * "Servers" button and the unread total. It keeps no state between frames: selection, servers and
 * channels are read from the desktop each time, and clicks go back through open_server or
 * switch_page.
 */
#include <optional>
#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/page_switch.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float logo_points = 18;
const ImVec2 server_button_size{56, 42};
constexpr float server_button_rounding = 12;

}  // namespace

void draw_rail(Desktop& desktop, ViewServices& services) {
    {
        // The inner block ends this object's lifetime before the separator and the list are drawn.
        FontAt logo(services.fonts.heading, logo_points);
        text_coloured("KRN", colour::accent);
    }
    ImGui::Separator();

    // Only the buttons in view are drawn; a click acts once the list is drawn.
    std::optional<Uuid> clicked;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, server_button_rounding);
    draw_rows_in_view(desktop.servers.size(), [&](std::size_t index) {
        const ServerEntry entry = server_entry(desktop.servers[index]);
        const bool selected = desktop.selected_server == entry.id;
        // Every button has the same "##server" label, so the row index is what keeps their ImGui
        // ids apart.
        ImGui::PushID(static_cast<int>(index));
        // The fill marks the selected server whatever the pointer does.
        const auto fill = to_imvec4(selected ? colour::accent : colour::box_fill);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(selected ? colour::white : colour::muted_text));
        if (text_button("##server", server_initials(entry.name), server_button_size)) clicked = entry.id;
        // Takes off the three fills and the text colour pushed for this row; the count must follow
        // any change to those pushes, or colours leak into later rows.
        ImGui::PopStyleColor(4);
        hover_text(entry.name);
        ImGui::PopID();
    });
    ImGui::PopStyleVar();
    if (clicked) desktop.open_server(*clicked);
    ImGui::Separator();

    // The rail is narrow: "Servers" takes its whole width in the small style.
    ImGui::PushFont(services.fonts.small);
    const bool browse = text_button("##servers", "Servers", {ImGui::GetContentRegionAvail().x, 0});
    ImGui::PopFont();
    // The click is held in `browse` until the small font is popped, so the page switch runs with
    // the font stack restored.
    if (browse) switch_page(desktop, Screen::Home());
    hover_text("Browse servers");
    // A sum of zero draws no line at all.
    if (const auto unread = unread_sum(desktop.channels); unread != 0) {
        ImGui::PushFont(services.fonts.small);
        text_coloured(std::to_string(unread) + " unread", colour::accent);
        ImGui::PopFont();
    }
}

}  // namespace kestrion::gui

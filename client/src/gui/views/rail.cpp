#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/page_switch.hpp"
#include "gui/views/panels.hpp"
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
        FontAt logo(services.fonts.heading, logo_points);
        text_coloured("KRN", colour::accent);
    }
    ImGui::Separator();

    const auto entries = server_entries(desktop.servers);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        const bool selected = desktop.selected_server == entry.id;
        ImGui::PushID(static_cast<int>(index));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, server_button_rounding);
        // The fill marks the selected server whatever the pointer does.
        const auto fill = to_imvec4(selected ? colour::accent : colour::box_fill);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(selected ? colour::white : colour::muted_text));
        const bool clicked = text_button("##server", server_initials(entry.name), server_button_size);
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar();
        hover_text(entry.name);
        ImGui::PopID();
        if (clicked) desktop.open_server(entry.id);
    }
    ImGui::Separator();

    // The rail is narrow: "Servers" takes its whole width in the small style.
    ImGui::PushFont(services.fonts.small);
    const bool browse = text_button("##servers", "Servers", {ImGui::GetContentRegionAvail().x, 0});
    ImGui::PopFont();
    if (browse) switch_page(desktop, Screen::Home());
    hover_text("Browse servers");
    if (const auto unread = unread_sum(desktop.channels); unread != 0) {
        ImGui::PushFont(services.fonts.small);
        text_coloured(std::to_string(unread) + " unread", colour::accent);
        ImGui::PopFont();
    }
}

}  // namespace kestrion::gui

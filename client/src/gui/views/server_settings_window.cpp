// "Server settings": the user's role, the members and remote-control windows, and for owners and admins
// renaming, invites and channels; deleting the server is the owner's alone.

#include <algorithm>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/views/server_role.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float minimum_width = 460.0f;
constexpr float name_field_width = 240.0f;
constexpr float kind_choice_width = 90.0f;

constexpr WordChoice channel_kind_choices[] = {{"Text", "text"}, {"Voice", "voice"}};

void rename_section(Desktop& desktop, const Uuid& server) {
    ImGui::Separator();
    strong_text("Server name");
    ImGui::SetNextItemWidth(name_field_width);
    text_field("##server-name", desktop.server_name_input);
    ImGui::SameLine();
    const std::string_view name = trim_white_space(desktop.server_name_input);
    if (button_if(!name.empty() && !desktop.form_on_its_way(Form::server_name), "Rename")) {
        desktop.rename_server_job(server, std::string(name));
    }
    if (const std::string* why = desktop.form_failure(Form::server_name, server)) warning_text(*why);
}

void invite_section(Desktop& desktop, const Uuid& server, ImFont* mono) {
    ImGui::Separator();
    strong_text("Invite a friend");
    if (ImGui::Button("Create 48-hour invite")) desktop.create_invite_job(server);
    if (!desktop.created_invite) return;
    const std::string invite = *desktop.created_invite;
    // "Copy" goes under the address when it does not fit beside it: past the window's edge it is clipped.
    // An address to read out or copy by hand: monospace, so look-alike characters differ.
    FlowRow row;
    ImGui::PushFont(mono);
    row.place_text(invite);
    wrapped_text(invite);
    ImGui::PopFont();
    row.place_button("Copy");
    if (ImGui::SmallButton("Copy")) copy_to_clipboard(invite, desktop.status);
}

void create_channel_section(Desktop& desktop, const Uuid& server) {
    ImGui::Separator();
    strong_text("Create channel");
    ImGui::SetNextItemWidth(name_field_width);
    text_field("##new-channel-name", desktop.new_channel_name);
    ImGui::SameLine();
    word_choice("##new-channel-kind", kind_choice_width, desktop.new_channel_kind, channel_kind_choices);
    ImGui::SameLine();
    // The name stays in its field until its channel is made: refused, it is there to be mended.
    if (button_if(!desktop.form_on_its_way(Form::new_channel), "Create")) {
        const std::string name(trim_white_space(desktop.new_channel_name));
        if (!name.empty()) desktop.create_channel_job(server, name, desktop.new_channel_kind);
    }
    if (const std::string* why = desktop.form_failure(Form::new_channel, server)) warning_text(*why);
}

void channel_list_section(Desktop& desktop, const Uuid& server) {
    ImGui::Separator();
    strong_text("Channels");
    // Every "Delete" stays in the window: a name gets what the button leaves of the window's width.
    const float delete_width = ImGui::CalcTextSize("Delete").x + ImGui::GetStyle().FramePadding.x * 2;
    const float name_room = std::max(ImGui::GetContentRegionAvail().x - delete_width - ImGui::GetStyle().ItemSpacing.x, 0.0f);
    // Only the rows in view are drawn, each from a copy of its channel.
    draw_rows_in_view(desktop.channels.size(), [&](std::size_t index) {
        const protocol::Channel channel = desktop.channels[index];
        ImGui::PushID(static_cast<int>(index));
        const char* symbol = channel.kind == "voice" ? "◉ " : "# ";
        const std::string name = shown_name(channel.name);
        const std::string label = fit_name(symbol, name, "", name_room);
        text(label);
        if (label.find(name) == std::string::npos) hover_text(name);
        ImGui::SameLine();
        if (ImGui::SmallButton("Delete")) desktop.delete_channel_job(channel.id, server);
        ImGui::PopID();
    });
}

}  // namespace

void server_settings_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.server_settings_open || !desktop.selected_server) return;
    const Uuid server = *desktop.selected_server;
    // Derived anew every frame, so a role pushed by the server changes the window at once.
    const std::string role = own_role(desktop.servers, desktop.selected_server);
    CloseButton close(desktop.server_settings_open);
    PlacedWindow window(desktop, services, "Server settings", {.min_width = minimum_width});
    if (window.begin(close.open())) {
        const std::string role_line = "Your role: " + role;
        text(role_line);
        // A second click brings the window forward again, in front of this one.
        if (ImGui::Button("Members")) {
            desktop.server_members_job(server);
            services.windows.raise("Members");
        }
        ImGui::SameLine();
        if (ImGui::Button("Remote control")) {
            desktop.refresh_controls(server);
            services.windows.raise("Remote control");
        }
        // The windows these two open leave them in view, and the other one's button with them.
        window.keep_in_view_above_here();
        if (can_manage(role)) {
            rename_section(desktop, server);
            invite_section(desktop, server, services.fonts.mono);
            create_channel_section(desktop, server);
            channel_list_section(desktop, server);
        } else {
            weak_text("Only owners and admins can manage channels and invites.");
        }
        if (role == "owner") {
            ImGui::Separator();
            text_coloured("Deleting the server permanently removes it for everyone.", colour::warning);
            if (ImGui::Button("Delete server")) {
                desktop.server_settings_open = false;
                desktop.delete_server_job(server);
            }
        }
    }
}

}  // namespace kestrion::gui

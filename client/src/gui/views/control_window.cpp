// "Remote control": ask another member for control of their computer, and see and act on every
// remote-access request of the selected server from both sides.

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/control_sections.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/rows_in_view.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float control_minimum_width = 440.0f;
constexpr float peer_address_width = 200.0f;

// A closed section at rest wears the button fill, as the theme's tabs do: the theme's header fill is
// the accent of a selected entry, which would show both sections as chosen.
bool section(const char* label) {
    ImGui::PushStyleColor(ImGuiCol_Header, ImGui::GetStyleColorVec4(ImGuiCol_Button));
    const bool open = ImGui::CollapsingHeader(label);
    ImGui::PopStyleColor();
    return open;
}

void header(Desktop& desktop) {
    text_coloured("Control starts only after the host explicitly approves it.", colour::status_text);
    if (desktop.control_stop_note) warning_text(*desktop.control_stop_note);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Host address");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(peer_address_width);
    text_field("##host-address", desktop.control_host_address);
    weak_wrapped_text("The host shares its direct UDP address; input never falls back through the service.");
    if (section("Host safety settings")) host_safety_settings(desktop);
    if (section("Direct game stream")) direct_game_stream_settings(desktop);
    ImGui::Checkbox("Keyboard", &desktop.request_permissions.keyboard);
    ImGui::SameLine();
    ImGui::Checkbox("Mouse", &desktop.request_permissions.mouse);
    ImGui::SameLine();
    ImGui::Checkbox("Gamepad", &desktop.request_permissions.gamepad);
}

void server_actions(Desktop& desktop, const Uuid& server) {
    if (ImGui::Button("Refresh")) desktop.refresh_controls(server);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, to_imu32(colour::emergency_fill));
    const bool stop_all = ImGui::Button("Emergency stop all");
    ImGui::PopStyleColor();
    hover_text("Immediately revoke every control session targeting this computer");
    if (stop_all) desktop.control_stop_all_job(server);
}

void people(Desktop& desktop, const std::string& own_key, const std::optional<Uuid>& server) {
    ImGui::Separator();
    strong_text("People");
    // Where the people are among the members; only the rows in view are drawn, each from a copy.
    std::vector<std::size_t> rows;
    for (std::size_t index = 0; index < desktop.members.size(); ++index) {
        if (desktop.members[index].public_key != own_key) rows.push_back(index);
    }
    if (rows.empty()) weak_text("Open Members once to load people you can invite.");
    const protocol::ControlPermissions wanted = desktop.request_permissions;
    const bool asks_something = wanted.keyboard || wanted.mouse || wanted.gamepad;
    draw_rows_in_view(rows.size(), [&](std::size_t index) {
        const protocol::Member person = desktop.members[rows[index]];
        ImGui::PushID(static_cast<int>(index));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(person.online ? "●" : "○");
        ImGui::SameLine();
        const float button_width = ImGui::CalcTextSize("Request control").x + ImGui::GetStyle().FramePadding.x * 2;
        fitted_text(person.display_name, std::nullopt,
                    ImGui::GetContentRegionAvail().x - button_width - ImGui::GetStyle().ItemSpacing.x);
        ImGui::SameLine();
        if (button_if(person.online && asks_something && server.has_value(), "Request control")) {
            desktop.control_request_job(*server, person.public_key, wanted);
        }
        ImGui::PopID();
    });
}

void requests(Desktop& desktop, const std::string& own_key, const std::optional<Uuid>& server) {
    ImGui::Separator();
    strong_text("Requests and active sessions");
    // Copies: the buttons of a row may change the desktop while the list is drawn.
    const std::vector<protocol::RemoteAccessRequest> rows = desktop.control_requests;
    ImGui::PushID("requests");
    for (std::size_t index = 0; index < rows.size(); ++index) {
        ImGui::PushID(static_cast<int>(index));
        control_request_group(rows[index], rows[index].requester_key != own_key, desktop, server);
        ImGui::PopID();
    }
    ImGui::PopID();
}

}  // namespace

void control_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.control_window_open) return;
    const std::string own_key = desktop.own_public_key();
    const std::optional<Uuid> server = desktop.selected_server;
    CloseButton close(desktop.control_window_open);
    PlacedWindow window(desktop, services, "Remote control", {.opened_from = "Server settings", .min_width = control_minimum_width});
    if (window.begin(close.open())) {
        header(desktop);
        if (server) server_actions(desktop, *server);
        // Refresh and the emergency stop stay in view of the windows opened after this one.
        window.keep_in_view_above_here();
        window.keep_unscrolled_above_here();
        people(desktop, own_key, server);
        requests(desktop, own_key, server);
    }
}

}  // namespace kestrion::gui

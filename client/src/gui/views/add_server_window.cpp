// "Add a server": join with an invite or create a server; each mode has a field of its own.

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/field_focus.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"
#include "gui/views/window_widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float field_width = 320.0f;

}  // namespace

void add_server_window(Desktop& desktop, ViewServices& services) {
    if (!desktop.add_server_mode) return;
    const bool joining = *desktop.add_server_mode == "join";
    PlacedWindow window(desktop, services, "Add a server");
    if (window.begin(nullptr, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted(joining ? "Invite code or link" : "Server name");
        ImGui::SetNextItemWidth(field_width);
        // What the user types as soon as the form opens goes into its first field.
        FieldFocus& focus = services.add_server_focus;
        focus.request_for(services.windows.place("Add a server").opened);
        std::string& field = desktop.add_server_field();
        focus.before_field(field);
        text_field(joining ? "##invite" : "##server-name", field, {.seen = services.text_seen});
        focus.after_field();
        ImGui::TextUnformatted("Your display name");
        ImGui::SetNextItemWidth(field_width);
        const bool entered = text_field("##display-name", desktop.display_name,
                                        {.flags = ImGuiInputTextFlags_EnterReturnsTrue, .seen = services.text_seen});
        const bool ready = desktop.add_server_form_ready();
        // The window stays while the server answers, saying so; a refusal leaves it open with its text.
        const bool on_its_way = desktop.form_on_its_way(Form::add_server);
        const char* submit_label = joining ? (on_its_way ? "Joining…" : "Join") : (on_its_way ? "Creating…" : "Create");
        bool submit = entered && ready;
        if (button_if(ready && !on_its_way, submit_label)) submit = true;
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) {
            desktop.cancel_add_server();
            submit = false;
        }
        if (const std::string* why = desktop.form_failure(Form::add_server)) warning_text(*why);
        if (submit) desktop.submit_add_server();
    }
}

}  // namespace kestrion::gui

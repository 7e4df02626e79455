// Submitting the Add a server window: the display name is stored before anything is sent, and a
// failure to store it keeps the window open with nothing sent. The name is written off the frame
// thread, and the form is on its way from the click on, so a second click sends nothing more. The window
// stays while the request is on its way, and closes once the server has taken it (form_requests.cpp):
// refused, it keeps what was typed and says why. "Cancel" while it is on its way calls it off: the
// server may act on it all the same, so what it made is undone once it answers.

#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view join_mode = "join";

}  // namespace

std::string& Desktop::add_server_field() {
    return add_server_mode && *add_server_mode != join_mode ? new_server_name : join_invite;
}

const std::string& Desktop::add_server_field() const {
    return add_server_mode && *add_server_mode != join_mode ? new_server_name : join_invite;
}

bool Desktop::add_server_form_ready() const {
    return !remote_input::trim_white_space(add_server_field()).empty() &&
           !remote_input::trim_white_space(display_name).empty();
}

void Desktop::submit_add_server() {
    if (!add_server_mode || !add_server_form_ready()) return;
    std::string first(remote_input::trim_white_space(add_server_field()));
    std::string name(remote_input::trim_white_space(display_name));
    if (form_on_its_way(Form::add_server)) return;
    FormRequest& request = form_requests[Form::add_server];
    request.on_its_way = true;
    request.failure.reset();
    keep_display_name(name, [this, join = *add_server_mode == join_mode, first = std::move(first),
                             name](const std::optional<std::string>& failure) mutable {
        if (failure) {
            form_requests[Form::add_server].on_its_way = false;
            return;
        }
        // Called off while the display name was being stored: nothing goes.
        if (form_requests[Form::add_server].called_off) {
            form_requests[Form::add_server] = FormRequest{};
            status = join ? "Join called off: nothing was sent" : "New server called off: nothing was sent";
            return;
        }
        std::vector<Uuid> servers_before;
        for (const auto& server : servers) servers_before.push_back(server.id);
        if (join) {
            join_server_job(std::move(first), std::move(name));
        } else {
            create_server_job(std::move(first), std::move(name));
        }
        form_requests[Form::add_server].servers_before = std::move(servers_before);
    });
}

void Desktop::cancel_add_server() {
    const bool join = add_server_mode == join_mode;
    add_server_mode.reset();
    // The form's word goes with the form.
    withdraw_note(NoteOf::server_action);
    FormRequest& request = form_requests[Form::add_server];
    if (!request.on_its_way || request.called_off) return;
    request.called_off = true;
    status = join ? "Calling off the join…" : "Calling off the new server…";
}

bool Desktop::settle_called_off(Form form, const ResultData* result) {
    const auto found = form_requests.find(form);
    if (found == form_requests.end() || !found->second.called_off) return false;
    const bool join = found->second.sent == join_mode;
    const std::vector<Uuid> servers_before = std::move(found->second.servers_before);
    found->second = FormRequest{};
    const auto* notice = result ? std::get_if<ResultData::Notice>(&result->value) : nullptr;
    if (notice == nullptr || !notice->made_server) {
        status = join ? "Join called off: you did not join the server" : "New server called off: no server was created";
        return true;
    }
    const Uuid made = *notice->made_server;
    if (join && std::find(servers_before.begin(), servers_before.end(), made) != servers_before.end()) {
        status = "Join called off: you were a member of that server already";
        return true;
    }
    servers_called_off.insert(made);
    status = join ? "Join called off: leaving the server again…" : "New server called off: deleting it again…";
    end_on_server_then(undoing_server(made, join), [this, join] {
        status = join ? "Join called off: you are not a member of that server" : "New server called off: it was deleted";
        refresh_servers();
    });
    return true;
}

}  // namespace kestrion::gui

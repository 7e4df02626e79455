// What becomes of a form once the server has answered its request. Until then its text stays in its
// field, so a refusal loses nothing the user typed.
#include "gui/desktop/desktop.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {

void Desktop::settle_form(Form form, const JobError* failure) {
    FormRequest& request = form_requests[form];
    request.on_its_way = false;
    if (failure) {
        if (!failure->silent) request.failure = failure->message();
        return;
    }
    request.failure.reset();
    switch (form) {
    case Form::add_server:
        // Unless the window has meanwhile been closed, or opened again for the other form. The field is
        // done with: the next join or server starts from an empty one.
        if (request.sent == "join") join_invite.clear();
        else new_server_name.clear();
        if (add_server_mode == request.sent) add_server_mode.reset();
        break;
    case Form::new_channel:
        // The name made its channel: the field is free for the next, unless it holds another by now.
        if (remote_input::trim_white_space(new_channel_name) == request.sent) new_channel_name.clear();
        break;
    case Form::server_name:
        break;   // the field shows the name the server now has
    }
}

const std::string* Desktop::form_failure(Form form, const std::optional<Uuid>& server) const {
    const auto found = form_requests.find(form);
    if (found == form_requests.end() || !found->second.failure || found->second.server != server) return nullptr;
    return &*found->second.failure;
}

bool Desktop::form_on_its_way(Form form) const {
    const auto found = form_requests.find(form);
    return found != form_requests.end() && found->second.on_its_way;
}

}  // namespace kestrion::gui

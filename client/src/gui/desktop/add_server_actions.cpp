// Submitting the Add a server window: the display name is stored before anything is sent, and a
// failure to store it keeps the window open with nothing sent. The name is written off the frame
// thread, and the form is on its way from the click on, so a second click sends nothing more. The window stays while the request is
// on its way, and closes once the server has taken it (form_requests.cpp): refused, it keeps what
// was typed and says why.

#include "gui/desktop/desktop.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {

bool Desktop::add_server_form_ready() const {
    return !remote_input::trim_white_space(join_invite).empty() &&
           !remote_input::trim_white_space(display_name).empty();
}

void Desktop::submit_add_server() {
    if (!add_server_mode || !add_server_form_ready()) return;
    std::string first(remote_input::trim_white_space(join_invite));
    std::string name(remote_input::trim_white_space(display_name));
    if (form_on_its_way(Form::add_server)) return;
    FormRequest& request = form_requests[Form::add_server];
    request.on_its_way = true;
    request.failure.reset();
    keep_display_name(name, [this, join = *add_server_mode == "join", first = std::move(first),
                             name](const std::optional<std::string>& failure) mutable {
        if (failure) {
            form_requests[Form::add_server].on_its_way = false;
            return;
        }
        if (join) {
            join_server_job(std::move(first), std::move(name));
        } else {
            create_server_job(std::move(first), std::move(name));
        }
    });
}

}  // namespace kestrion::gui

// Submitting the Add a server window: the display name is stored before anything is sent, and a
// failure to store it keeps the window open with nothing sent. The window stays while the request is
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
    try {
        save_display_name(name);
    } catch (const std::exception& error) {
        status = error.what();
        return;
    }
    if (form_on_its_way(Form::add_server)) return;
    if (*add_server_mode == "join") {
        join_server_job(std::move(first), std::move(name));
    } else {
        create_server_job(std::move(first), std::move(name));
    }
}

}  // namespace kestrion::gui

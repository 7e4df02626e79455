#include "gui/views/page_switch.hpp"

namespace kestrion::gui {

void switch_page(Desktop& desktop, const Screen& target) {
    // The page asked for is where the user stays, the one shown too: a server's channel list on its
    // way opens no channel over it.
    desktop.restore_target.reset();
    if (desktop.screen == target) return;
    desktop.leave_channel_screen();
    desktop.history.push_back(desktop.screen);
    desktop.screen = target;
}

}  // namespace kestrion::gui

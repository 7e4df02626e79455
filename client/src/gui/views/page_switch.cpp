#include "gui/views/page_switch.hpp"

namespace kestrion::gui {

void switch_page(Desktop& desktop, const Screen& target) {
    if (desktop.screen == target) return;
    desktop.leave_channel_screen();
    desktop.history.push_back(desktop.screen);
    desktop.screen = target;
}

}  // namespace kestrion::gui

#include "gui/views/page_switch.hpp"

namespace kestrion::gui {

void switch_page(Desktop& desktop, const Screen& target) {
    if (desktop.screen == target) return;
    if (desktop.screen.is_channel()) {
        desktop.watched_channel.reset();
        ++desktop.generation;
    }
    desktop.history.push_back(desktop.screen);
    desktop.screen = target;
}

}  // namespace kestrion::gui

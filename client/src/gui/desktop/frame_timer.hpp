#pragma once
// The frame's own timers (the sync, the renewals, the checks of what runs): frames come for input and
// results only, so a check that is not due yet asks for the frame in which it will be. Without that
// a window nobody touches would make it as late as the next thing that happens to wake it.

#include <algorithm>
#include <chrono>

#include "gui/desktop/gui_context.hpp"

namespace kestrion::gui {

// Whether `period` has passed since `last` at `now`; when not, a frame is asked for at that time.
inline bool frame_timer_due(GuiContext& gui, std::chrono::steady_clock::time_point last,
                            std::chrono::steady_clock::duration period, std::chrono::steady_clock::time_point now) {
    const auto elapsed = now - last;
    if (elapsed >= period) return true;
    gui.request_repaint_after(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(period - elapsed), std::chrono::milliseconds(1)));
    return false;
}

}  // namespace kestrion::gui

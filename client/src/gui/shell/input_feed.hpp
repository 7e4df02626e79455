#pragma once
// Hands the window's input to ImGui one frame at a time without losing any of it. ImGui 1.86 reads key
// and button states once per frame, so a key pressed and released between two frames would never be
// seen; here a second change of the same key or button in one frame, and everything after it, waits for
// the next frame, so ImGui sees the press in one frame and the release in the next, in the order typed.

#include <bitset>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "gui/shell/frame_events.hpp"

struct ImGuiIO;

namespace kestrion::gui {

class InputFeed {
public:
    void push(FrameEvent event);
    // Events still waiting for a later frame.
    bool pending() const { return !queue_.empty(); }

    // Applies this frame's share of the queue to `io` (after the platform back end's NewFrame, before
    // ImGui::NewFrame) and returns those events in arrival order.
    std::vector<FrameEvent> feed(ImGuiIO& io);

    const std::bitset<key_table_size>& keys_down() const { return keys_down_; }

private:
    // Whether `event` may still go into the frame whose changed keys and buttons are given.
    bool fits(const FrameEvent& event, const std::bitset<key_table_size>& changed_keys,
              const std::bitset<button_table_size>& changed_buttons) const;
    void apply(const FrameEvent& event, ImGuiIO& io);

    std::deque<FrameEvent> queue_;
    std::bitset<key_table_size> keys_down_;
    std::bitset<button_table_size> buttons_down_;
    std::optional<std::pair<float, float>> pointer_;  // none while the pointer is outside the window
};

}  // namespace kestrion::gui

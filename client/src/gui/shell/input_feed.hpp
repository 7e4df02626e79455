#pragma once
// Hands the window's input to ImGui one frame at a time without losing any of it. ImGui 1.86 reads key
// and button states once per frame, so a key pressed and released between two frames would never be
// seen; here a second change of the same key or button in one frame, and everything after it, waits for
// the next frame, so ImGui sees the press in one frame and the release in the next, in the order typed.
// ImGui also sees one pointer position per frame and takes a frame's clicks and wheel steps there, so a
// pointer move that follows a button change or a wheel step waits for the next frame too: a click
// followed by a quick move away (all between two slow frames) still lands on what was clicked.
// Likewise ImGui reads the modifier keys once per frame and applies them to every key, character,
// click and wheel step of that frame, so a modifier change that follows one of those waits: Ctrl+A
// with Ctrl let go before A (as xdotool's chords do) is still Ctrl+A, and a character typed just
// before Ctrl goes down is still typed.
// Tab hands the keyboard to the next field a frame or two after ImGui sees it, so what is typed after a
// Tab waits until a field other than the one it left holds the keyboard (or a few frames have passed):
// a character typed at once after Tab goes into the next field, not into the last one or nowhere.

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
    // What one frame has taken so far.
    struct FrameShare {
        std::bitset<key_table_size> changed_keys;
        std::bitset<button_table_size> changed_buttons;
        bool pointer_used = false;    // a button or the wheel acted at this frame's pointer position
        bool modifiers_read = false;  // something ImGui reads together with the modifier keys was taken
    };

    // The most frames typing waits after a Tab for another field to take the keyboard: ImGui moves it
    // within two, and a Tab that lands on no field must not hold typing up for longer.
    static constexpr int max_frames_for_tab_focus = 3;

    // Whether `event` may still go into the frame that has taken `share`.
    bool fits(const FrameEvent& event, const FrameShare& share) const;
    static void note(const FrameEvent& event, FrameShare& share);
    void apply(const FrameEvent& event, ImGuiIO& io);
    // Ends the wait after a Tab once another field holds the keyboard, or its frames are over.
    void end_tab_wait();

    std::deque<FrameEvent> queue_;
    std::bitset<key_table_size> keys_down_;
    std::bitset<button_table_size> buttons_down_;
    std::optional<std::pair<float, float>> pointer_;  // none while the pointer is outside the window
    // After a Tab: the field that held the keyboard when it was pressed, and the frames left to wait.
    unsigned int field_at_tab_ = 0;
    int tab_frames_left_ = 0;
};

}  // namespace kestrion::gui

/*
 * Queues window events and lets each frame take from the front as many as ImGui can tell apart in
 * one look at its input. feed() asks fits() about the front event, note() records what it uses up
 * of the frame, and apply() turns it into held keys and buttons, a pointer position, wheel travel
 * or characters. The loop stops at the first event that does not fit, so nothing overtakes it.
 * Held state outlives the frame and is written to ImGui whole after the loop.
 */
#include "gui/shell/input_feed.hpp"

#include <cfloat>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace kestrion::gui {
namespace {

// GLFW reports a key it does not know as -1, which would index outside the bitsets and KeysDown.
bool valid_key(int key) { return key >= 0 && key < key_table_size; }
bool valid_button(int button) { return button >= 0 && button < button_table_size; }

// GLFW numbers the modifiers in one run, left Shift 340 to right Super 347, so two comparisons
// cover all eight.
bool modifier_key(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

}  // namespace

void InputFeed::push(FrameEvent event) { queue_.push_back(std::move(event)); }

bool InputFeed::fits(const FrameEvent& event, const FrameShare& share) const {
    // Moves ahead of a click all go in and the last one wins: x 10 and then 20 leaves the pointer
    // at 20.
    if (std::holds_alternative<PointerEvent>(event)) return !share.pointer_used;
    if (std::holds_alternative<TextEvent>(event) && tab_frames_left_ > 0) return false;
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (key->action == InputAction::repeat || !valid_key(key->key)) return true;
        if (share.changed_keys.test(key->key)) return false;
        return !modifier_key(key->key) || !share.modifiers_read;
    }
    if (const auto* button = std::get_if<ButtonEvent>(&event)) {
        return !valid_button(button->button) || !share.changed_buttons.test(button->button);
    }
    return true;
}

void InputFeed::note(const FrameEvent& event, FrameShare& share) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (key->action == InputAction::repeat || !valid_key(key->key)) return;
        share.changed_keys.set(key->key);
        // A release does not count as reading the modifiers, so Ctrl may still change behind the
        // release of A in one frame.
        if (!modifier_key(key->key) && key->action == InputAction::press) share.modifiers_read = true;
    } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
        if (valid_button(button->button)) share.changed_buttons.set(button->button);
        share.pointer_used = true;
        share.modifiers_read = true;
    } else if (std::holds_alternative<WheelEvent>(event)) {
        share.pointer_used = true;
        share.modifiers_read = true;
    } else if (std::holds_alternative<TextEvent>(event)) {
        share.modifiers_read = true;
    }
}

// Runs before the frame's events, so the 3 set by a Tab in frame 1 drops to 2, 1 and 0 in frames
// 2, 3 and 4: if no other field takes the keyboard, text goes through in frame 4.
void InputFeed::end_tab_wait() {
    if (tab_frames_left_ == 0) return;
    const ImGuiID holder = ImGui::GetActiveID();
    if ((holder != 0 && holder != field_at_tab_) || --tab_frames_left_ == 0) tab_frames_left_ = 0;
}

std::vector<FrameEvent> InputFeed::feed(ImGuiIO& io) {
    end_tab_wait();
    std::vector<FrameEvent> taken;
    FrameShare share;
    while (!queue_.empty() && fits(queue_.front(), share)) {
        FrameEvent event = std::move(queue_.front());
        queue_.pop_front();
        note(event, share);
        // Must come before the next fits(): a Tab starts its wait in here, and that already holds
        // back a character queued right behind it.
        apply(event, io);
        taken.push_back(std::move(event));
    }

    for (int key = 0; key < key_table_size; ++key) io.KeysDown[key] = keys_down_.test(key);
    for (int button = 0; button < button_table_size; ++button) io.MouseDown[button] = buttons_down_.test(button);
    io.KeyCtrl = keys_down_.test(GLFW_KEY_LEFT_CONTROL) || keys_down_.test(GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = keys_down_.test(GLFW_KEY_LEFT_SHIFT) || keys_down_.test(GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = keys_down_.test(GLFW_KEY_LEFT_ALT) || keys_down_.test(GLFW_KEY_RIGHT_ALT);
    io.KeySuper = keys_down_.test(GLFW_KEY_LEFT_SUPER) || keys_down_.test(GLFW_KEY_RIGHT_SUPER);
    // ImGui reads -FLT_MAX as no mouse, so nothing stays hovered once the pointer has left.
    io.MousePos = pointer_ ? ImVec2(pointer_->first, pointer_->second) : ImVec2(-FLT_MAX, -FLT_MAX);
    return taken;
}

void InputFeed::apply(const FrameEvent& event, ImGuiIO& io) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        if (valid_key(key->key) && key->action != InputAction::repeat) {
            keys_down_.set(key->key, key->action == InputAction::press);
        }
        if (key->key == GLFW_KEY_TAB && key->action != InputAction::release) {
            field_at_tab_ = ImGui::GetActiveID();
            tab_frames_left_ = max_frames_for_tab_focus;
        }
    } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
        if (valid_button(button->button)) buttons_down_.set(button->button, button->action == InputAction::press);
    } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        // Summed, as several wheel steps may share a frame; ImGui clears both sums when the frame
        // ends.
        io.MouseWheelH += wheel->dx;
        io.MouseWheel += wheel->dy;
    } else if (const auto* text = std::get_if<TextEvent>(&event)) {
        io.AddInputCharacter(static_cast<unsigned int>(text->character));
    } else if (const auto* pointer = std::get_if<PointerEvent>(&event)) {
        if (pointer->inside) {
            pointer_.emplace(pointer->x, pointer->y);
        } else {
            pointer_.reset();
        }
    } else if (const auto* focus = std::get_if<FocusEvent>(&event)) {
        // A window that loses the focus gets no releases for what is held, so ImGui and we forget it.
        if (!focus->focused) {
            keys_down_.reset();
            buttons_down_.reset();
        }
        io.AddFocusEvent(focus->focused);
    }
}

}  // namespace kestrion::gui

/*
 * Keeps a list of the controls that sent events have left away from rest, and turns it into the
 * events that undo them. A sent event first removes the entry for its own control and is added
 * back only if it still holds that control, so presses, repeats and releases take one path.
 * Computing the releases leaves the list unchanged; it shrinks only as the releases are noted as
 * sent.
 */
#include "protocol/remote_input/held_input.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

namespace kestrion::remote_input {

namespace {

// Whether `a` and `b` press the same key, button or axis (their states aside).
bool same_control(const InputEvent& a, const InputEvent& b) {
    // With equal indexes, the std::get calls on `b` below cannot throw.
    if (a.index() != b.index()) return false;
    if (const auto* key = std::get_if<event::Key>(&a)) return key->key == std::get<event::Key>(b).key;
    if (const auto* button = std::get_if<event::Button>(&a)) return button->button == std::get<event::Button>(b).button;
    if (const auto* pad = std::get_if<event::PadButton>(&a)) return pad->button == std::get<event::PadButton>(b).button;
    if (const auto* axis = std::get_if<event::PadAxis>(&a)) return axis->axis == std::get<event::PadAxis>(b).axis;
    return false;  // motion and wheel hold nothing
}

// An axis is compared with its own rest, so axis 4 at 0 is held while axis 0 at 0 is not.
bool holds(const InputEvent& event) {
    if (const auto* key = std::get_if<event::Key>(&event)) return key->down;
    if (const auto* button = std::get_if<event::Button>(&event)) return button->down;
    if (const auto* pad = std::get_if<event::PadButton>(&event)) return pad->down;
    if (const auto* axis = std::get_if<event::PadAxis>(&event)) return axis->value != pad_axis_rest(axis->axis);
    return false;
}

// Takes only events that passed holds(): a Move or Wheel would reach the last std::get and throw.
InputEvent release_of(const InputEvent& held) {
    if (const auto* key = std::get_if<event::Key>(&held)) return event::Key{key->key, false};
    if (const auto* button = std::get_if<event::Button>(&held)) return event::Button{button->button, false};
    if (const auto* pad = std::get_if<event::PadButton>(&held)) return event::PadButton{pad->button, false};
    const auto axis = std::get<event::PadAxis>(held).axis;
    return event::PadAxis{axis, pad_axis_rest(axis)};
}

}  // namespace

void HeldInput::note_sent(const InputEvent& sent) {
    // A repeated press moves to the newest end: A, B, A leaves B, A.
    std::erase_if(held_, [&](const InputEvent& held) { return same_control(held, sent); });
    if (holds(sent)) held_.push_back(sent);
}

std::vector<InputEvent> HeldInput::releases() const {
    std::vector<InputEvent> out;
    out.reserve(held_.size());
    std::transform(held_.rbegin(), held_.rend(), std::back_inserter(out), release_of);
    return out;
}

}  // namespace kestrion::remote_input

#pragma once
// What a controller has forwarded to the host and not yet let go: keys, mouse buttons and pad buttons
// sent as down, pad axes sent away from rest (pad_axis_rest). The host releases held keys itself when a session ends,
// but not mouse buttons, and only at its own end; the sender therefore lets go of everything before it
// stops, however it stops.

#include <vector>

#include "protocol/remote_input/input_event.hpp"

namespace kestrion::remote_input {

class HeldInput {
public:
    // Call once an event has been sent.
    void note_sent(const InputEvent& event);

    // The events that bring everything back to rest, the most recent press first.
    std::vector<InputEvent> releases() const;

    bool empty() const { return held_.empty(); }

private:
    // Down events and axes away from rest, oldest first; at most one per key, button or axis.
    std::vector<InputEvent> held_;
};

}  // namespace kestrion::remote_input

#pragma once
// What a controller sends (InputEvent) and what the host hands to its injector (HostAction). The
// variant index of each alternative is its number on the wire, so keep the order.

#include <cstdint>
#include <variant>

#include "protocol/remote_input/key.hpp"

namespace kestrion::remote_input {

namespace event {

struct Key {
    remote_input::Key key;
    bool down = false;
    friend bool operator==(const Key&, const Key&) = default;
};

struct Move {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    friend bool operator==(const Move&, const Move&) = default;
};

// 0 left, 1 right, 2 middle.
struct Button {
    std::uint8_t button = 0;
    bool down = false;
    friend bool operator==(const Button&, const Button&) = default;
};

struct Wheel {
    std::int16_t delta = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};

struct PadButton {
    std::uint8_t button = 0;
    bool down = false;
    friend bool operator==(const PadButton&, const PadButton&) = default;
};

struct PadAxis {
    std::uint8_t axis = 0;
    std::int16_t value = 0;
    friend bool operator==(const PadAxis&, const PadAxis&) = default;
};

}  // namespace event

using InputEvent = std::variant<event::Key, event::Move, event::Button, event::Wheel, event::PadButton,
                                event::PadAxis>;

namespace action {

// Keyboard and mouse actions are the events themselves.
using event::Button;
using event::Key;
using event::Move;
using event::Wheel;

struct PadButton {
    std::uint8_t slot = 0;
    std::uint8_t button = 0;
    bool down = false;
    friend bool operator==(const PadButton&, const PadButton&) = default;
};

struct PadAxis {
    std::uint8_t slot = 0;
    std::uint8_t axis = 0;
    std::int16_t value = 0;
    friend bool operator==(const PadAxis&, const PadAxis&) = default;
};

// Return the virtual pad in `slot` to its neutral state.
struct PadReset {
    std::uint8_t slot = 0;
    friend bool operator==(const PadReset&, const PadReset&) = default;
};

}  // namespace action

using HostAction = std::variant<action::Key, action::Move, action::Button, action::Wheel, action::PadButton,
                                action::PadAxis, action::PadReset>;

// Where a pad axis rests: the triggers (axes 4 and 5) at their lowest value, since the injector maps the
// whole signed range onto a trigger's travel; every other axis at 0.
inline constexpr std::uint8_t left_trigger_axis = 4;
inline constexpr std::uint8_t right_trigger_axis = 5;
constexpr std::int16_t pad_axis_rest(std::uint8_t axis) {
    return axis == left_trigger_axis || axis == right_trigger_axis ? std::int16_t{-32768} : std::int16_t{0};
}

// Limits shared by the engine and the packet format.
inline constexpr std::uint8_t max_pad_button = 31;
inline constexpr std::uint8_t max_pad_axis = 7;

}  // namespace kestrion::remote_input

#pragma once
// The 3-to-5-byte plaintext of a control packet: a tag (the event's variant number) and its fields,
// big-endian, flags as 0 or 1.
//
//     0 Key        key code, down          3 Wheel      delta i16
//     1 Move       dx i16, dy i16          4 PadButton  button 0..31, down
//     2 Button     button 0..2, down       5 PadAxis    axis 0..7, value i16
//
// Key codes: letters 0..25, digits 26..35, Up Down Left Right 36..39, Space Enter Escape Tab 40..43,
// F1..F24 44..67, Alt Ctrl Shift Super 68..71.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/core/bytes.hpp"
#include "protocol/remote_input/input_event.hpp"

namespace kestrion::remote_input {

inline constexpr std::size_t max_event_encoding = 5;

struct EventEncoding {
    std::array<std::uint8_t, max_event_encoding> bytes{};
    std::size_t size = 0;
    ByteView view() const { return ByteView(bytes.data(), size); }
};

// Nothing for an event that has no encoding: a letter above 25, a digit above 9, a function key
// outside 1..24, a pad button above 31 or a pad axis above 7.
std::optional<EventEncoding> encode_event(const InputEvent& event);

// Strict: exactly the lengths, codes, flags and ranges above, nothing else.
std::optional<InputEvent> decode_event(ByteView plaintext);

}  // namespace kestrion::remote_input

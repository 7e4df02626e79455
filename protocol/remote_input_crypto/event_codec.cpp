/*
 * Translates input events to and from their short plaintext form. Encoding starts a buffer with
 * the event's tag and appends the fields by type, while decoding picks the layout by total length
 * first and then by tag. Key events go through a pair of mappings between keys and one-byte codes,
 * and these must stay exact inverses, as both rest on the same range constants. Both directions
 * report an unusable value as an empty optional.
 */
#include "protocol/remote_input_crypto/event_codec.hpp"

#include <type_traits>

namespace kestrion::remote_input {
namespace {

constexpr std::uint8_t first_digit_code = 26;
constexpr std::uint8_t first_arrow_code = 36;            // Up, Down, Left, Right
constexpr std::uint8_t first_editing_code = 40;          // Space, Enter, Escape, Tab
// Function keys count from 1, so the offset is one below the first code: F1 gives 43 + 1 = 44 and
// F24 gives 43 + 24 = 67. Code 43 itself belongs to Tab.
constexpr std::uint8_t function_code_offset = 43;        // F1 is 44
constexpr std::uint8_t first_modifier_code = 68;         // Alt, Ctrl, Shift, Super
constexpr std::uint8_t key_code_count = 72;
constexpr std::uint8_t max_mouse_button = 2;

// Maps a key to its code by adding its parameter, or its distance from the first kind of its
// group, to the start of the group's range. Parameters are checked first, since a letter of 26
// would otherwise become the code of digit 0.
std::optional<std::uint8_t> key_code(const Key& key) {
    const auto kind = static_cast<std::uint8_t>(key.kind);
    switch (key.kind) {
        case KeyKind::Letter:
            if (key.parameter >= letter_count) return std::nullopt;
            return key.parameter;
        case KeyKind::Digit:
            if (key.parameter >= digit_count) return std::nullopt;
            return static_cast<std::uint8_t>(first_digit_code + key.parameter);
        case KeyKind::Up:
        case KeyKind::Down:
        case KeyKind::Left:
        case KeyKind::Right:
            // Relies on the four arrow kinds being consecutive in KeyKind in this order: Left is
            // two after Up, so it becomes 36 + 2 = 38. The editing and modifier groups below
            // depend on their order in the same way.
            return static_cast<std::uint8_t>(first_arrow_code + kind - static_cast<std::uint8_t>(KeyKind::Up));
        case KeyKind::Space:
        case KeyKind::Enter:
        case KeyKind::Escape:
        case KeyKind::Tab:
            return static_cast<std::uint8_t>(first_editing_code + kind - static_cast<std::uint8_t>(KeyKind::Space));
        case KeyKind::Function:
            if (key.parameter < first_function_key || key.parameter > last_function_key) return std::nullopt;
            return static_cast<std::uint8_t>(function_code_offset + key.parameter);
        case KeyKind::Alt:
        case KeyKind::Ctrl:
        case KeyKind::Shift:
        case KeyKind::Super:
            return static_cast<std::uint8_t>(first_modifier_code + kind - static_cast<std::uint8_t>(KeyKind::Alt));
    }
    // Reached when the kind holds a value outside the handled enumerators.
    return std::nullopt;
}

// The tests run in ascending order, so each one needs only the upper end of its range. Code 30
// passes the letter test and becomes digit 30 - 26 = 4.
std::optional<Key> key_from_code(std::uint8_t code) {
    if (code >= key_code_count) return std::nullopt;
    if (code < first_digit_code) return Key::letter(code);
    if (code < first_arrow_code) return Key::digit(static_cast<std::uint8_t>(code - first_digit_code));
    if (code < first_editing_code)
        return Key::named(static_cast<KeyKind>(static_cast<std::uint8_t>(KeyKind::Up) + code - first_arrow_code));
    // The bound is inclusive because 43, the offset for function keys, is still Tab; with a plain
    // less-than it would turn into function key 0.
    if (code <= function_code_offset)
        return Key::named(
            static_cast<KeyKind>(static_cast<std::uint8_t>(KeyKind::Space) + code - first_editing_code));
    if (code < first_modifier_code) return Key::function(static_cast<std::uint8_t>(code - function_code_offset));
    return Key::named(static_cast<KeyKind>(static_cast<std::uint8_t>(KeyKind::Alt) + code - first_modifier_code));
}

// Accepts only 0 and 1, so that a flag has a single valid encoding and a byte such as 2 is refused
// rather than read as true.
std::optional<bool> flag(std::uint8_t byte) {
    if (byte > 1) return std::nullopt;
    return byte == 1;
}

// Appends fields to a fixed 5-byte buffer without a bounds check, so callers must not exceed it.
// The longest event, a move, fills it exactly: 1 tag byte and two 2-byte values.
class Writer {
public:
    explicit Writer(std::uint8_t tag) { put(tag); }
    Writer& put(std::uint8_t byte) {
        encoding_.bytes[encoding_.size++] = byte;
        return *this;
    }
    // The cast selects the byte overload; the conditional alone is an int, which would match the
    // three overloads equally well and not compile.
    Writer& put(bool value) { return put(static_cast<std::uint8_t>(value ? 1 : 0)); }
    Writer& put(std::int16_t value) {
        // Shifting is done on the unsigned bit pattern, high byte first: -200 is 0xFF38 and is
        // written as 0xFF, 0x38.
        const auto bits = static_cast<std::uint16_t>(value);
        return put(static_cast<std::uint8_t>(bits >> 8)).put(static_cast<std::uint8_t>(bits));
    }
    EventEncoding done() const { return encoding_; }

private:
    EventEncoding encoding_;
};

// Reverses the signed put(): 0xFF, 0x38 joins to 0xFF38 and reads back as -200. The caller must
// supply at least two bytes.
std::int16_t read_i16(ByteView bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
}

// The tag is the position in the InputEvent variant, so reordering its alternatives changes the
// wire format, while decode_event() compares against fixed numbers.
std::uint8_t tag_of(const InputEvent& event) { return static_cast<std::uint8_t>(event.index()); }

}  // namespace

std::optional<EventEncoding> encode_event(const InputEvent& input) {
    Writer writer(tag_of(input));
    return std::visit(
        [&](const auto& e) -> std::optional<EventEncoding> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Key>) {
                const auto code = key_code(e.key);
                if (!code) return std::nullopt;
                return writer.put(*code).put(e.down).done();
            } else if constexpr (std::is_same_v<E, event::Move>) {
                return writer.put(e.dx).put(e.dy).done();
            } else if constexpr (std::is_same_v<E, event::Button>) {
                return writer.put(e.button).put(e.down).done();
            } else if constexpr (std::is_same_v<E, event::Wheel>) {
                return writer.put(e.delta).done();
            } else if constexpr (std::is_same_v<E, event::PadButton>) {
                if (e.button > max_pad_button) return std::nullopt;
                return writer.put(e.button).put(e.down).done();
            } else {
                // Makes a newly added event type a compile error here instead of letting it be
                // encoded as a pad axis.
                static_assert(std::is_same_v<E, event::PadAxis>);
                if (e.axis > max_pad_axis) return std::nullopt;
                return writer.put(e.axis).put(e.value).done();
            }
        },
        input);
}

std::optional<InputEvent> decode_event(ByteView plaintext) {
    if (plaintext.empty()) return std::nullopt;
    const std::uint8_t tag = plaintext[0];
    const ByteView body = plaintext.subspan(1);
    // Matching the exact length first makes the body reads below safe in bounds and refuses
    // trailing bytes: a move tag with 3 bytes yields nothing.
    switch (plaintext.size()) {
        case 3:
            if (tag == 0) {
                const auto key = key_from_code(body[0]);
                const auto down = flag(body[1]);
                if (!key || !down) return std::nullopt;
                return event::Key{*key, *down};
            }
            if (tag == 2) {
                const auto down = flag(body[1]);
                if (body[0] > max_mouse_button || !down) return std::nullopt;
                return event::Button{body[0], *down};
            }
            if (tag == 3) return event::Wheel{read_i16(body)};
            if (tag == 4) {
                const auto down = flag(body[1]);
                if (body[0] > max_pad_button || !down) return std::nullopt;
                return event::PadButton{body[0], *down};
            }
            return std::nullopt;
        case 4:
            if (tag != 5 || body[0] > max_pad_axis) return std::nullopt;
            return event::PadAxis{body[0], read_i16(body.subspan(1))};
        case 5:
            if (tag != 1) return std::nullopt;
            return event::Move{read_i16(body), read_i16(body.subspan(2))};
        default:
            return std::nullopt;
    }
}

}  // namespace kestrion::remote_input

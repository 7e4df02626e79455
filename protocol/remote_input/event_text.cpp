/*
 * Turns input events into short colon-separated text and back. input_event_text picks a formatter
 * by the event's type, while parse_input_event splits the text, chooses by field count and first
 * word, and converts the remaining fields. Both directions use the same name tables, so a name
 * that is written also parses to the same value. Text that matches no form, or a key or mouse
 * button without a name, ends in a thrown Error.
 */
#include "protocol/remote_input/event_text.hpp"

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "protocol/core/error.hpp"
#include "protocol/remote_input/integer_text.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::remote_input {
namespace {

template <typename Value>
struct Name {
    std::string_view text;
    Value value;
};

// Letters and digits are not listed, since key_from_name computes them. The array size must equal
// the number of entries: a larger one would add an entry with empty text, and the empty name in
// "key::down" would then match it.
constexpr std::array<Name<KeyKind>, 12> key_words{{
    {"up", KeyKind::Up},       {"down", KeyKind::Down},   {"left", KeyKind::Left},
    {"right", KeyKind::Right}, {"space", KeyKind::Space}, {"enter", KeyKind::Enter},
    {"escape", KeyKind::Escape}, {"tab", KeyKind::Tab},   {"alt", KeyKind::Alt},
    {"ctrl", KeyKind::Ctrl},   {"shift", KeyKind::Shift}, {"super", KeyKind::Super},
}};

constexpr std::array<Name<std::uint8_t>, 3> mouse_buttons{{{"left", 0}, {"right", 1}, {"middle", 2}}};

// Several numbers have two names. name_of stops at the first, so the spelling to be written must
// stand first: "select" parses to 6, and 6 is written as "back".
constexpr std::array<Name<std::uint8_t>, 21> pad_buttons{{
    {"a", 0},          {"b", 1},        {"x", 2},          {"y", 3},
    {"lb", 4},         {"rb", 5},       {"back", 6},       {"select", 6},
    {"start", 7},      {"ls", 8},       {"lstick", 8},     {"rs", 9},
    {"rstick", 9},     {"up", 10},      {"dpad-up", 10},   {"down", 11},
    {"dpad-down", 11}, {"left", 12},    {"dpad-left", 12}, {"right", 13},
    {"dpad-right", 13},
}};

constexpr std::array<Name<std::uint8_t>, 8> pad_axes{{
    {"lx", 0}, {"ly", 1}, {"rx", 2}, {"ry", 3}, {"lt", 4}, {"rt", 5}, {"dpad-x", 6}, {"dpad-y", 7},
}};

template <typename Value, std::size_t N>
std::optional<Value> look_up(const std::array<Name<Value>, N>& table, std::string_view text) {
    for (const auto& entry : table) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

// The first name of `value` in `table`, else nothing.
template <typename Value, std::size_t N>
std::optional<std::string_view> name_of(const std::array<Name<Value>, N>& table, Value value) {
    for (const auto& entry : table) {
        if (entry.value == value) return entry.text;
    }
    return std::nullopt;
}

// Returns views into `text`, at least one, and keeps empty fields: "move::5" gives "move", "" and
// "5". The field count is one more than the number of colons.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed
        // and the loop would never end.
        if (colon == std::string_view::npos) return fields;
        text.remove_prefix(colon + 1);
    }
}

std::optional<Key> key_from_name(std::string_view folded) {
    if (folded.size() == 1) {
        const char c = folded[0];
        // Counts from 'a', so "c" becomes letter 2; key_name adds the offset back.
        if (c >= 'a' && c <= 'z') return Key::letter(static_cast<std::uint8_t>(c - 'a'));
        if (c >= '0' && c <= '9') return Key::digit(static_cast<std::uint8_t>(c - '0'));
        return std::nullopt;
    }
    if (auto kind = look_up(key_words, folded)) return Key::named(*kind);
    return std::nullopt;
}

// Matches exactly. Position keeps states apart from key names, so "key:up:down" is the key Up
// going down.
bool parse_state(std::string_view text) {
    if (text == "down") return true;
    if (text == "up") return false;
    throw Error("input state must be 'down' or 'up'");
}

// A pad name from `names`, else a number 0..255; a failure is `message` caused by the integer fault.
template <std::size_t N>
std::uint8_t parse_pad_number(std::string_view field, const char* message,
                              const std::array<Name<std::uint8_t>, N>& names) {
    // Names are tried first, then numbers, so "LB" and "4" both give button 4, and a number with
    // no name, such as 200, is accepted too.
    const std::string folded = fold_ascii_capitals(field);
    if (auto named = look_up(names, folded)) return *named;
    return with_context(message, [&] { return parse_u8(folded); });
}

std::string_view state_text(bool down) { return down ? "down" : "up"; }

std::string key_name(const Key& key) {
    switch (key.kind) {
        case KeyKind::Letter:
            // The bound is tested before the addition, because a parameter past the letters would
            // give some other character: 'a' + 26 is '{'. A failed test breaks out to the throw
            // below.
            if (key.parameter < letter_count) return std::string(1, static_cast<char>('a' + key.parameter));
            break;
        case KeyKind::Digit:
            if (key.parameter < digit_count) return std::string(1, static_cast<char>('0' + key.parameter));
            break;
        default:
            if (auto word = name_of(key_words, key.kind)) return std::string(*word);
            break;
    }
    throw Error("the key has no event name");
}

// Falls back to decimal digits, which parse_pad_number reads again: axis 9 is written "9".
template <std::size_t N>
std::string pad_name(std::uint8_t number, const std::array<Name<std::uint8_t>, N>& names) {
    if (auto named = name_of(names, number)) return std::string(*named);
    return std::to_string(number);
}

}  // namespace

std::string input_event_text(const InputEvent& event) {
    // std::visit needs a call operator for each alternative of InputEvent, so a new event type
    // needs one here.
    struct Writer {
        std::string operator()(const event::Key& key) const {
            return fmt::format("key:{}:{}", key_name(key.key), state_text(key.down));
        }
        std::string operator()(const event::Move& move) const { return fmt::format("move:{}:{}", move.dx, move.dy); }
        std::string operator()(const event::Button& button) const {
            // The parser takes mouse buttons by name only, so a number outside the table is an
            // error here and has no decimal fallback as pads do.
            const auto name = name_of(mouse_buttons, button.button);
            if (!name) throw Error(fmt::format("mouse button {} has no event name", button.button));
            return fmt::format("button:{}:{}", *name, state_text(button.down));
        }
        std::string operator()(const event::Wheel& wheel) const { return fmt::format("wheel:{}", wheel.delta); }
        std::string operator()(const event::PadButton& button) const {
            return fmt::format("pad-button:{}:{}", pad_name(button.button, pad_buttons), state_text(button.down));
        }
        std::string operator()(const event::PadAxis& axis) const {
            return fmt::format("pad-axis:{}:{}", pad_name(axis.axis, pad_axes), axis.value);
        }
    };
    return std::visit(Writer{}, event);
}

// The field count is tested along with the word, so "wheel:1:2" and "move:5" both reach the final
// throw.
InputEvent parse_input_event(std::string_view text) {
    const auto fields = split_fields(text);
    if (fields.size() == 2 && fields[0] == "wheel") return event::Wheel{parse_i16(fields[1])};
    if (fields.size() == 3) {
        const std::string_view word = fields[0];
        if (word == "key") {
            // Folding lets "A" and "a" name the same key; the error below quotes the field as it
            // was given.
            const auto key = key_from_name(fold_ascii_capitals(fields[1]));
            if (!key) throw Error(fmt::format("unsupported key '{}'", fields[1]));
            return event::Key{*key, parse_state(fields[2])};
        }
        if (word == "move") {
            const std::int16_t dx = parse_i16(fields[1]);
            return event::Move{dx, parse_i16(fields[2])};
        }
        if (word == "button") {
            // Not folded, unlike keys and pad names: "button:Left:down" is rejected.
            const auto button = look_up(mouse_buttons, fields[1]);
            if (!button) throw Error(fmt::format("unsupported mouse button '{}'", fields[1]));
            return event::Button{*button, parse_state(fields[2])};
        }
        if (word == "pad-button") {
            const auto button =
                parse_pad_number(fields[1], "unknown gamepad button", pad_buttons);
            return event::PadButton{button, parse_state(fields[2])};
        }
        if (word == "pad-axis") {
            const auto axis = parse_pad_number(fields[1], "unknown gamepad axis", pad_axes);
            return event::PadAxis{axis, parse_i16(fields[2])};
        }
    }
    throw Error(fmt::format("invalid input event '{}'", text));
}

}  // namespace kestrion::remote_input

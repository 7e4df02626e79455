#pragma once
// One keyboard key of the remote-input vocabulary. Only letters, digits and function keys carry a
// parameter; for every other kind the parameter is ignored by comparisons, so two `Enter` keys are equal
// whatever byte happens to ride along.

#include <compare>
#include <cstdint>

namespace kestrion::remote_input {

enum class KeyKind : std::uint8_t {
    Letter = 0,
    Digit = 1,
    Up = 2,
    Down = 3,
    Left = 4,
    Right = 5,
    Space = 6,
    Enter = 7,
    Escape = 8,
    Tab = 9,
    Function = 10,
    Alt = 11,
    Ctrl = 12,
    Shift = 13,
    Super = 14,
};

inline constexpr std::uint8_t letter_count = 26;
inline constexpr std::uint8_t digit_count = 10;
inline constexpr std::uint8_t first_function_key = 1;
inline constexpr std::uint8_t last_function_key = 24;

constexpr bool key_kind_has_parameter(KeyKind kind) {
    return kind == KeyKind::Letter || kind == KeyKind::Digit || kind == KeyKind::Function;
}

struct Key {
    KeyKind kind = KeyKind::Letter;
    std::uint8_t parameter = 0;

    static constexpr Key letter(std::uint8_t index) { return {KeyKind::Letter, index}; }
    static constexpr Key digit(std::uint8_t value) { return {KeyKind::Digit, value}; }
    static constexpr Key function(std::uint8_t number) { return {KeyKind::Function, number}; }
    static constexpr Key named(KeyKind kind) { return {kind, 0}; }

    // The parameter as far as it is part of the key's identity.
    constexpr std::uint8_t identity_parameter() const { return key_kind_has_parameter(kind) ? parameter : 0; }

    friend constexpr bool operator==(const Key& a, const Key& b) {
        return a.kind == b.kind && a.identity_parameter() == b.identity_parameter();
    }
    friend constexpr std::strong_ordering operator<=>(const Key& a, const Key& b) {
        if (auto order = a.kind <=> b.kind; order != 0) return order;
        return a.identity_parameter() <=> b.identity_parameter();
    }
};

}  // namespace kestrion::remote_input

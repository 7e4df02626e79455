/*
 * Supplies the JSON tests with small structs, each paired with a constexpr function that describes
 * it to the reader and writer. The pointer parameter is unnamed and unused: its type alone selects
 * the overload. Field order in a description matters, because the array form, the compact output
 * and the choice of the first missing field follow it.
 */
#pragma once
// Small records that exercise every field kind of the JSON mechanism.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::json_test {

enum class Colour { red, green, blue };
// Words pair with enumerators by position, so both lists must change together.
constexpr auto json_enum(const Colour*) { return json::enum_words("Colour", "red", "green", "blue"); }

struct Inner {
    bool flag = false;
    std::uint8_t small = 0;
};
constexpr auto json_record(const Inner*) {
    return json::record("Inner", json::field("flag", &Inner::flag), json::field("small", &Inner::small));
}

inline std::string default_label() { return "unnamed"; }

struct Sample {
    Uuid id;
    std::string label;
    std::uint64_t count = 0;
    std::optional<std::int64_t> when;
    Inner inner;
};
// A third argument settles an absent field; `when` needs none, being optional. Without `id` or
// `inner` reading fails.
constexpr auto json_record(const Sample*) {
    return json::record("Sample", json::field("id", &Sample::id),
                        json::field("label", &Sample::label, default_label),
                        json::field("count", &Sample::count, json::default_constructed),
                        json::field("when", &Sample::when), json::field("inner", &Sample::inner));
}

struct Widths {
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
};
// Tests address these by index: in `[0,0,0,0,128]` the fifth element lands in `i8`.
constexpr auto json_record(const Widths*) {
    return json::record("Widths", json::field("u8", &Widths::u8), json::field("u16", &Widths::u16),
                        json::field("u32", &Widths::u32), json::field("u64", &Widths::u64),
                        json::field("i8", &Widths::i8), json::field("i16", &Widths::i16),
                        json::field("i32", &Widths::i32), json::field("i64", &Widths::i64));
}

struct Bytes3 {
    // The braces zero the array, so an untouched record writes `[0,0,0]`.
    std::array<std::uint8_t, 3> fixed{};
    std::vector<std::uint8_t> any;
    std::optional<Colour> colour;
    std::vector<std::string> words;
};
constexpr auto json_record(const Bytes3*) {
    return json::record("Bytes3", json::field("fixed", &Bytes3::fixed), json::field("any", &Bytes3::any),
                        json::field("colour", &Bytes3::colour), json::field("words", &Bytes3::words));
}

struct One {
    std::string text;
};
constexpr auto json_record(const One*) { return json::record("One", json::field("text", &One::text)); }

}  // namespace kestrion::json_test

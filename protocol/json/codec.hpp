#pragma once
// How each field type is read, written compact, and turned into a value tree. Codec<T> is specialised
// per type; records (record.hpp) and enumerations declared with json_enum build on these.
//
// Every Codec<T> has:
//     static void read(Reader&, T&);                  // the value at the reader's peek
//     static void write(std::string&, const T&);      // compact form
//     static nlohmann::json to_value(const T&);       // value tree

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/core/uuid.hpp"
#include "protocol/json/reader.hpp"
#include "protocol/json/writer.hpp"

namespace kestrion::json {

template <typename T>
struct Codec;

// ---- reading helpers shared by the codecs (codec.cpp) ----

// An integer between `minimum` and `maximum`; `name` ("u16", "i64"...) is the expected text.
std::uint64_t read_unsigned(Reader& reader, std::uint64_t maximum, std::string_view name);
std::int64_t read_signed(Reader& reader, std::int64_t minimum, std::int64_t maximum, std::string_view name);
bool read_bool(Reader& reader);
std::string_view read_text(Reader& reader);
Uuid read_uuid(Reader& reader);
// The index of the word at the peek among `words`; `type_name` names the enumeration in refusals.
std::size_t read_enum_word(Reader& reader, std::string_view type_name, const std::string_view* words,
                           std::size_t count);

template <typename T>
constexpr std::string_view integer_name() {
    constexpr bool is_signed = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return is_signed ? "i8" : "u8";
        case 2: return is_signed ? "i16" : "u16";
        case 4: return is_signed ? "i32" : "u32";
        default: return is_signed ? "i64" : "u64";
    }
}

// ---- scalars ----

template <>
struct Codec<bool> {
    static void read(Reader& reader, bool& out) { out = read_bool(reader); }
    static void write(std::string& out, bool value) { out += value ? "true" : "false"; }
    static nlohmann::json to_value(bool value) { return value; }
};

template <typename T>
    requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>)
struct Codec<T> {
    static void read(Reader& reader, T& out) {
        if constexpr (std::is_signed_v<T>) {
            out = static_cast<T>(read_signed(reader, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                             integer_name<T>()));
        } else {
            out = static_cast<T>(read_unsigned(reader, std::numeric_limits<T>::max(), integer_name<T>()));
        }
    }
    static void write(std::string& out, T value) { append_integer(out, value); }
    static nlohmann::json to_value(T value) { return value; }
};

template <>
struct Codec<std::string> {
    static void read(Reader& reader, std::string& out) { out.assign(read_text(reader)); }
    static void write(std::string& out, const std::string& value) { append_string(out, value); }
    static nlohmann::json to_value(const std::string& value) { return value; }
};

// Written as the 36-character lower-case hyphenated text; read in any of the four text forms.
template <>
struct Codec<Uuid> {
    static void read(Reader& reader, Uuid& out) { out = read_uuid(reader); }
    static void write(std::string& out, const Uuid& value) {
        out.push_back('"');
        out += value.to_string();
        out.push_back('"');
    }
    static nlohmann::json to_value(const Uuid& value) { return value.to_string(); }
};

// ---- containers ----

// Absent: written as null. On input null (or, inside a record, a missing key) is none.
template <typename T>
struct Codec<std::optional<T>> {
    static void read(Reader& reader, std::optional<T>& out) {
        if (reader.peek() == 'n') {
            reader.advance();
            reader.read_literal_rest("ull");
            out.reset();
            return;
        }
        Codec<T>::read(reader, out.emplace());
    }
    static void write(std::string& out, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(out, *value);
        } else {
            out += "null";
        }
    }
    static nlohmann::json to_value(const std::optional<T>& value) {
        return value ? Codec<T>::to_value(*value) : nlohmann::json(nullptr);
    }
};

// A JSON array of any length (byte strings too: one number per byte).
template <typename T>
struct Codec<std::vector<T>> {
    static void read(Reader& reader, std::vector<T>& out) {
        if (reader.peek() != '[') reader.fail_invalid_type("a sequence");
        reader.enter();
        out.clear();
        bool first = true;
        while (reader.next_element(first)) Codec<T>::read(reader, out.emplace_back());
        reader.close_array();
        reader.leave();
    }
    static void write(std::string& out, const std::vector<T>& values) {
        out.push_back('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0) out.push_back(',');
            Codec<T>::write(out, values[i]);
        }
        out.push_back(']');
    }
    static nlohmann::json to_value(const std::vector<T>& values) {
        nlohmann::json array = nlohmann::json::array();
        for (const T& value : values) array.push_back(Codec<T>::to_value(value));
        return array;
    }
};

[[noreturn]] void fail_short_array(Reader& reader, std::size_t read, std::size_t expected);

// A JSON array of exactly N elements ("an array of length N"): fewer fail with the invalid-length
// message, more with "trailing characters".
template <typename T, std::size_t N>
struct Codec<std::array<T, N>> {
    static void read(Reader& reader, std::array<T, N>& out) {
        if (reader.peek() != '[') reader.fail_invalid_type(expected_text());
        reader.enter();
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            if (!reader.next_element(first)) fail_short_array(reader, i, N);
            Codec<T>::read(reader, out[i]);
        }
        reader.close_array();
        reader.leave();
    }
    static void write(std::string& out, const std::array<T, N>& values) {
        out.push_back('[');
        for (std::size_t i = 0; i < N; ++i) {
            if (i != 0) out.push_back(',');
            Codec<T>::write(out, values[i]);
        }
        out.push_back(']');
    }
    static nlohmann::json to_value(const std::array<T, N>& values) {
        nlohmann::json array = nlohmann::json::array();
        for (const T& value : values) array.push_back(Codec<T>::to_value(value));
        return array;
    }
    static std::string expected_text() { return "an array of length " + std::to_string(N); }
};

// ---- enumerations written as fixed words ----

// The words of an enumeration, in the order of its values (the first word is value 0).
template <std::size_t N>
struct EnumWords {
    std::string_view type_name;
    std::array<std::string_view, N> words;
};

template <typename... Words>
constexpr EnumWords<sizeof...(Words)> enum_words(std::string_view type_name, Words... words) {
    return {type_name, {std::string_view(words)...}};
}

// An enumeration takes part by declaring, in its own namespace, a function found by argument lookup:
//     constexpr auto json_enum(const SignalKind*) { return json::enum_words("SignalKind", "offer", ...); }
template <typename T>
concept DeclaresEnum = std::is_enum_v<T> && requires { json_enum(static_cast<const T*>(nullptr)); };

template <DeclaresEnum T>
constexpr std::string_view enum_word(T value) {
    constexpr auto table = json_enum(static_cast<const T*>(nullptr));
    return table.words[static_cast<std::size_t>(value)];
}

template <DeclaresEnum T>
struct Codec<T> {
    static constexpr auto table = json_enum(static_cast<const T*>(nullptr));

    static void read(Reader& reader, T& out) {
        out = static_cast<T>(read_enum_word(reader, table.type_name, table.words.data(), table.words.size()));
    }
    static void write(std::string& out, T value) { append_string(out, enum_word(value)); }
    static nlohmann::json to_value(T value) { return std::string(enum_word(value)); }
};

}  // namespace kestrion::json

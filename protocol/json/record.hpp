#pragma once
// Records: plain structs with one field table each, read and written by one generic mechanism.
//
// Declare the table in the struct's own namespace, after the struct (it is found by argument lookup):
//
//     struct Envelope {
//         std::uint8_t version = 0;
//         std::array<std::uint8_t, 32> ephemeral_key{};   // exactly 32 numbers
//         std::vector<std::uint8_t> ciphertext;           // any number of numbers
//         std::optional<Uuid> request_id;                 // written as null when absent; null or absent reads as none
//         std::uint64_t unread_count = 0;                 // absent reads as 0 (null is refused)
//     };
//     constexpr auto json_record(const Envelope*) {
//         return json::record("Envelope", json::field("version", &Envelope::version),
//                             json::field("ephemeral_key", &Envelope::ephemeral_key),
//                             json::field("ciphertext", &Envelope::ciphertext),
//                             json::field("request_id", &Envelope::request_id),
//                             json::field("unread_count", &Envelope::unread_count, json::default_constructed));
//     }
//
// Then json::to_compact_json(envelope), json::to_json_value(envelope), json::from_json_bytes<Envelope>(body)
// and json::from_json_text<std::vector<Envelope>>(text) work. A default may also be a function returning
// the value: json::field("filename", &Attachment::filename, default_attachment_name). Field types: bool,
// integers of every width, std::string, Uuid, std::optional, std::vector, std::array, other records, and
// enumerations that declare json_enum (codec.hpp).
//
// Reading follows one set of rules for every record: an object's keys in any order, unknown keys skipped
// (their values must still be well-formed), a repeated key refused ("duplicate field `k`") before its
// value is read, absent fields settled in declaration order afterwards (optional: none; defaulted: the
// default; otherwise "missing field `k`"). An array holds the fields in declaration order; when it ends
// early, defaulted fields take their default and any other field fails with "invalid length N, expected
// struct Name with K elements", N being that field's position. Anything else is "invalid type: ...,
// expected struct Name". Every refusal is a ReadError ending in " at line L column C".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/core/bytes.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/read_error.hpp"
#include "protocol/json/reader.hpp"

namespace kestrion::json {

// A field that must be present.
struct NoDefault {};
// A field that reads as its type's value-initialised state (0, false, empty) when its key is absent.
struct DefaultConstructed {};
inline constexpr DefaultConstructed default_constructed{};

template <typename Owner, typename Member, typename Default = NoDefault>
struct Field {
    using owner_type = Owner;
    using member_type = Member;
    using default_type = Default;

    std::string_view key;
    Member Owner::*member;
    Default fallback;
};

template <typename Owner, typename Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return {key, member, {}};
}

// `fallback` is default_constructed or a function that returns the value of an absent field.
template <typename Owner, typename Member, typename Default>
constexpr Field<Owner, Member, Default> field(std::string_view key, Member Owner::*member, Default fallback) {
    return {key, member, fallback};
}

template <typename Owner, typename... Fields>
struct Record {
    using fields_type = std::tuple<Fields...>;

    std::string_view name;
    std::tuple<Fields...> fields;
};

template <typename First, typename... Rest>
constexpr Record<typename First::owner_type, First, Rest...> record(std::string_view name, First first,
                                                                     Rest... rest) {
    static_assert((std::is_same_v<typename Rest::owner_type, typename First::owner_type> && ...),
                  "every field of a record belongs to the same struct");
    return {name, {first, rest...}};
}

template <typename T>
concept DeclaresRecord = requires { json_record(static_cast<const T*>(nullptr)); };

// ---- non-template pieces (record.cpp) ----
std::size_t find_key(const std::string_view* keys, std::size_t count, std::string_view key, std::size_t hint);
[[noreturn]] void fail_duplicate_field(Reader& reader, std::string_view key);
[[noreturn]] void fail_missing_field(Reader& reader, std::string_view key);
[[noreturn]] void fail_short_record(Reader& reader, std::size_t position, std::string_view name,
                                    std::size_t field_count);
[[noreturn]] void fail_not_a_record(Reader& reader, std::string_view name);

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <DeclaresRecord T>
struct Codec<T> {
    using Table = decltype(json_record(static_cast<const T*>(nullptr)));
    static constexpr Table table = json_record(static_cast<const T*>(nullptr));
    static constexpr std::size_t field_count = std::tuple_size_v<typename Table::fields_type>;
    static_assert(field_count <= 64, "the reader tracks the fields it has seen in 64 bits");
    using Indices = std::make_index_sequence<field_count>;

    static void read(Reader& reader, T& out) {
        const int next = reader.peek();
        if (next == '{') {
            read_object(reader, out, Indices{});
        } else if (next == '[') {
            read_array(reader, out, Indices{});
        } else {
            fail_not_a_record(reader, table.name);
        }
    }

    static void write(std::string& out, const T& value) {
        out.push_back('{');
        write_fields(out, value, Indices{});
        out.push_back('}');
    }

    static nlohmann::json to_value(const T& value) {
        nlohmann::json object = nlohmann::json::object();
        add_fields(object, value, Indices{});
        return object;
    }

private:
    template <std::size_t I>
    using FieldAt = std::tuple_element_t<I, typename Table::fields_type>;
    template <std::size_t I>
    using MemberAt = typename FieldAt<I>::member_type;

    template <std::size_t... I>
    static constexpr std::array<std::string_view, field_count> key_array(std::index_sequence<I...>) {
        return {std::get<I>(table.fields).key...};
    }
    static constexpr std::array<std::string_view, field_count> keys = key_array(Indices{});

    template <std::size_t I>
    static void read_field(Reader& reader, T& out) {
        Codec<MemberAt<I>>::read(reader, out.*(std::get<I>(table.fields).member));
    }

    // True when the field may be left out: it then takes its default or becomes none.
    template <std::size_t I>
    static bool settle_absent(T& out) {
        constexpr auto& field = std::get<I>(table.fields);
        using Default = typename FieldAt<I>::default_type;
        if constexpr (std::is_same_v<Default, DefaultConstructed>) {
            out.*(field.member) = MemberAt<I>{};
            return true;
        } else if constexpr (!std::is_same_v<Default, NoDefault>) {
            out.*(field.member) = field.fallback();
            return true;
        } else if constexpr (is_optional_v<MemberAt<I>>) {
            (out.*(field.member)).reset();
            return true;
        } else {
            return false;
        }
    }

    template <std::size_t... I>
    static void read_object(Reader& reader, T& out, std::index_sequence<I...>) {
        reader.enter();
        std::uint64_t seen = 0;
        std::size_t hint = 0;
        bool first = true;
        while (reader.next_key(first)) {
            const std::size_t index = find_key(keys.data(), field_count, reader.read_key(), hint);
            if (index == field_count) {
                reader.expect_colon();
                reader.skip_value();
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            if ((seen & bit) != 0) fail_duplicate_field(reader, keys[index]);
            seen |= bit;
            hint = index + 1;
            reader.expect_colon();
            (void)((index == I ? (read_field<I>(reader, out), true) : false) || ...);
        }
        reader.leave();
        // In declaration order, so the first absent required field is the one named.
        (((seen >> I & 1) != 0 || settle_absent<I>(out) || (fail_missing_field(reader, keys[I]), false)), ...);
    }

    template <std::size_t... I>
    static void read_array(Reader& reader, T& out, std::index_sequence<I...>) {
        reader.enter();
        bool first = true;
        bool more = true;
        (read_element<I>(reader, out, first, more), ...);
        reader.close_array();
        reader.leave();
    }

    template <std::size_t I>
    static void read_element(Reader& reader, T& out, bool& first, bool& more) {
        if (more) more = reader.next_element(first);
        if (more) {
            read_field<I>(reader, out);
            return;
        }
        // An optional field still needs its element; only a default lets the array stop early.
        if constexpr (!std::is_same_v<typename FieldAt<I>::default_type, NoDefault>) {
            settle_absent<I>(out);
        } else {
            fail_short_record(reader, I, table.name, field_count);
        }
    }

    template <std::size_t... I>
    static void write_fields(std::string& out, const T& value, std::index_sequence<I...>) {
        ((out.append(I == 0 ? "" : ","), append_string(out, keys[I]), out.push_back(':'),
          Codec<MemberAt<I>>::write(out, value.*(std::get<I>(table.fields).member))),
         ...);
    }

    template <std::size_t... I>
    static void add_fields(nlohmann::json& object, const T& value, std::index_sequence<I...>) {
        (object.emplace(std::string(keys[I]),
                        Codec<MemberAt<I>>::to_value(value.*(std::get<I>(table.fields).member))),
         ...);
    }
};

// ---- the four forms ----

// The compact form: no white space, keys in declaration order. Never fails.
template <typename T>
std::string to_compact_json(const T& value) {
    std::string out;
    Codec<T>::write(out, value);
    return out;
}

// The same, appended to `out` (a caller holding secrets reserves room first so nothing is reallocated).
template <typename T>
void append_compact_json(std::string& out, const T& value) {
    Codec<T>::write(out, value);
}

// The value tree: objects keep their keys in ascending byte order. Never fails.
template <typename T>
nlohmann::json to_json_value(const T& value) {
    return Codec<T>::to_value(value);
}

// One whole JSON text holding exactly one value of T (white space around it allowed). Throws ReadError.
template <typename T>
T from_json_text(std::string_view text) {
    Reader reader(text);
    T value{};
    Codec<T>::read(reader, value);
    reader.finish();
    return value;
}

template <typename T>
T from_json_bytes(ByteView bytes) {
    return from_json_text<T>(as_text(bytes));
}

}  // namespace kestrion::json

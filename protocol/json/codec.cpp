/*
 * Turns the next JSON value into a C++ scalar for the Codec specialisations, or refuses it through
 * the Reader. The read functions peek at the first byte before consuming anything, so a value that
 * starts like another type is reported as a wrong type. A value of the right type that is out of
 * range or unknown is refused after it has been read. Refusals throw, so a normal return means a
 * usable value.
 */
#include "protocol/json/codec.hpp"

#include <fmt/format.h>

#include "protocol/json/uuid_text.hpp"
#include "protocol/json/value_text.hpp"

namespace kestrion::json {
namespace {

bool starts_number(int next) { return next == '-' || (next >= '0' && next <= '9'); }

}  // namespace

// An integer literal past 64 bits comes back from read_number as floating, so 18446744073709551616
// is refused as a floating point and not as an integer out of range.
std::uint64_t read_unsigned(Reader& reader, std::uint64_t maximum, std::string_view name) {
    if (!starts_number(reader.peek())) reader.fail_invalid_type(name);
    const Number number = reader.read_number();
    switch (number.kind) {
        case Number::Kind::unsigned_integer:
            if (number.unsigned_value > maximum) {
                reader.fail(fmt::format("invalid value: integer `{}`, expected {}", number.unsigned_value, name));
            }
            return number.unsigned_value;
        case Number::Kind::signed_integer:
            if (number.signed_value < 0) {
                reader.fail(fmt::format("invalid value: integer `{}`, expected {}", number.signed_value, name));
            }
            return 0;  // "-0"
        case Number::Kind::floating: break;
    }
    reader.fail(fmt::format("invalid type: floating point `{}`, expected {}",
                            floating_point_text(number.floating_value), name));
}

// `maximum` must not be negative: it is cast to unsigned so that literals above the int64 range
// compare correctly. For i8, 200 is above 127 and is refused.
std::int64_t read_signed(Reader& reader, std::int64_t minimum, std::int64_t maximum, std::string_view name) {
    if (!starts_number(reader.peek())) reader.fail_invalid_type(name);
    const Number number = reader.read_number();
    switch (number.kind) {
        case Number::Kind::unsigned_integer:
            if (number.unsigned_value > static_cast<std::uint64_t>(maximum)) {
                reader.fail(fmt::format("invalid value: integer `{}`, expected {}", number.unsigned_value, name));
            }
            return static_cast<std::int64_t>(number.unsigned_value);
        // No upper check is needed: read_number gives this kind for literals with a minus sign,
        // whose value is zero or less.
        case Number::Kind::signed_integer:
            if (number.signed_value < minimum) {
                reader.fail(fmt::format("invalid value: integer `{}`, expected {}", number.signed_value, name));
            }
            return number.signed_value;
        case Number::Kind::floating: break;
    }
    reader.fail(fmt::format("invalid type: floating point `{}`, expected {}",
                            floating_point_text(number.floating_value), name));
}

bool read_bool(Reader& reader) {
    const int next = reader.peek();
    if (next == 't') {
        reader.advance();
        reader.read_literal_rest("rue");
        return true;
    }
    if (next == 'f') {
        reader.advance();
        reader.read_literal_rest("alse");
        return false;
    }
    reader.fail_invalid_type("a boolean");
}

// The view may point into the reader's scratch buffer, so copy it before the next string is read,
// as Codec<std::string> does.
std::string_view read_text(Reader& reader) {
    if (reader.peek() != '"') reader.fail_invalid_type("a string");
    return reader.read_string();
}

Uuid read_uuid(Reader& reader) {
    if (reader.peek() != '"') reader.fail_invalid_type("a formatted UUID string");
    const std::string_view text = reader.read_string();
    const std::optional<Uuid> uuid = Uuid::parse(text);
    if (!uuid) reader.fail("UUID parsing failed: " + uuid_failure_reason(text));
    return *uuid;
}

// Compares bytes exactly, so case matters. Codec casts the returned index straight to the
// enumeration, so reordering the words changes what an input means.
std::size_t read_enum_word(Reader& reader, std::string_view type_name, const std::string_view* words,
                           std::size_t count) {
    if (reader.peek() != '"') reader.fail_invalid_type(fmt::format("enum {}", type_name));
    const std::string_view word = reader.read_string();
    for (std::size_t i = 0; i < count; ++i) {
        if (words[i] == word) return i;
    }
    std::string expected;
    if (count == 1) {
        expected = fmt::format("`{}`", words[0]);
    } else if (count == 2) {
        expected = fmt::format("`{}` or `{}`", words[0], words[1]);
    } else {
        expected = "one of ";
        for (std::size_t i = 0; i < count; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", words[i]);
    }
    reader.fail(fmt::format("unknown variant `{}`, expected {}", word, expected));
}

// next_element leaves the closing bracket unread, so the reported column is the one just before
// it.
void fail_short_array(Reader& reader, std::size_t read, std::size_t expected) {
    reader.fail(fmt::format("invalid length {}, expected an array of length {}", read, expected));
}

}  // namespace kestrion::json

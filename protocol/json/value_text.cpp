/*
 * Produces the quoted strings and floating-point texts used in messages, and checks strings for
 * UTF-8. The three functions are independent and keep no state between calls.
 */
#include "protocol/json/value_text.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

namespace kestrion::json {
namespace {

// Beyond this many digits before the point a number is written with an exponent.
constexpr int max_plain_digits = 16;
// Numbers below 1e-5 are written with an exponent.
constexpr int min_plain_exponent = -5;

}  // namespace

std::string quoted_for_message(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Each continue goes on to the next byte of the text, while break leaves only the switch
        // and reaches the range checks below.
        switch (byte) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            // The C1 control characters U+0080 to U+009F are invisible too.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            // The escape already stands for both bytes; without this step the continuation byte
            // would be copied as well.
            ++i;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    out.push_back('"');
    return out;
}

// Takes the shortest round-trip digits from to_chars and only moves the decimal point, so no
// precision is lost. The value must be finite, because the split relies on finding an 'e'.
std::string floating_point_text(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t exponent_mark = text.find('e');
    std::string digits;
    for (char c : text.substr(0, exponent_mark)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(exponent_mark + 1);
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    // value = 0.<digits> * 10^point
    const int length = static_cast<int>(digits.size());
    // For 1.5 the digits are 15 and the exponent 0, so point is 1: one digit stands before the
    // decimal point.
    const int point = exponent + 1;
    const int trailing_zeros = point - length;
    // Whole numbers: 100000 arrives as 1e+05, giving point 6 and five zeros to add. 1e16 has point
    // 17 and falls through to the exponent form.
    if (trailing_zeros >= 0 && point <= max_plain_digits) {
        out += digits;
        out.append(static_cast<std::size_t>(trailing_zeros), '0');
        out += ".0";
    } else if (point > 0 && point <= max_plain_digits) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > min_plain_exponent && point <= 0) {
        out += "0.";
        // 0.001 has point -2, so two zeros go between "0." and the digit 1. The smallest power of
        // ten written this way is 0.00001, with point -4.
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.push_back(digits.front());
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        // The first digit now stands before the point, so the exponent is one less than point:
        // point 17 gives e16.
        out += fmt::format("e{}", point - 1);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code_point;
        // The smallest code point that needs this length. The bytes 0xc0 0x80 decode to 0, below
        // 0x80, and are refused as overlong.
        std::uint32_t minimum;
        if ((lead & 0xe0) == 0xc0) {
            length = 2, code_point = lead & 0x1f, minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, code_point = lead & 0x0f, minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, code_point = lead & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Must precede the loop, which would otherwise read past the end when the text stops in
        // the middle of a sequence.
        if (size - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code_point = code_point << 6 | (next & 0x3f);
        }
        if (code_point < minimum || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace kestrion::json

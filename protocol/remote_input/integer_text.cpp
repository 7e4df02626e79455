/*
 * Parses both integer widths through one routine that works in 64 bits and checks the target's
 * bounds, so the narrowing casts at the end cannot change the value.
 */
#include "protocol/remote_input/integer_text.hpp"

#include <limits>

#include "protocol/core/error.hpp"

namespace kestrion::remote_input {
namespace {

[[noreturn]] void fail(const char* message) { throw Error(message); }

// Reads `text` as a decimal number within [minimum, maximum]; negative numbers only when minimum < 0.
std::int64_t parse_bounded(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
    if (text.empty()) fail("cannot parse integer from empty string");
    bool negative = false;
    if (text.front() == '+' || (minimum < 0 && text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A sign alone counts as an invalid digit, not as empty text.
        if (text.empty()) fail("invalid digit found in string");
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') fail("invalid digit found in string");
        const int digit = c - '0';
        // Negative numbers are built downwards, so -32768 is reached without passing through
        // 32768, which is above the maximum.
        value = negative ? value * 10 - digit : value * 10 + digit;
        // Checking after each digit also prevents overflow: at most 32767 * 10 + 9 = 327679 is
        // formed before the test.
        if (value > maximum) fail("number too large to fit in target type");
        if (value < minimum) fail("number too small to fit in target type");
    }
    return value;
}

}  // namespace

std::int16_t parse_i16(std::string_view text) {
    return static_cast<std::int16_t>(parse_bounded(text, std::numeric_limits<std::int16_t>::min(),
                                                   std::numeric_limits<std::int16_t>::max()));
}

std::uint8_t parse_u8(std::string_view text) {
    return static_cast<std::uint8_t>(parse_bounded(text, 0, std::numeric_limits<std::uint8_t>::max()));
}

}  // namespace kestrion::remote_input

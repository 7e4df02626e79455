#pragma once
// Decimal integers as the event text and the keyboard policy write them: an optional sign and one or
// more digits, nothing else (no blanks, no "0x"). Failures throw kestrion::Error with the wording users
// of these texts already know: "cannot parse integer from empty string", "invalid digit found in
// string", "number too large to fit in target type", "number too small to fit in target type".
// Digits are read left to right and the first fault found decides, so "99999x" is too large as an i16
// while "1x99999" has an invalid digit.

#include <cstdint>
#include <string_view>

namespace kestrion::remote_input {

// Accepts "+" or "-" before the digits.
std::int16_t parse_i16(std::string_view text);

// Accepts "+" before the digits; a "-" is an invalid digit.
std::uint8_t parse_u8(std::string_view text);

}  // namespace kestrion::remote_input

#pragma once
// The number and token rules of the voice control file, checked by hand first: the standard parsers
// each accept forms these rules refuse (std::from_chars: "nan(...)", and no leading "+"; strtod: hex,
// leading spaces, the locale's decimal point).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrion::audio {

// An optional "+", then one or more digits 0-9 and nothing else, at most `largest`.
std::optional<std::uint64_t> parse_control_unsigned(std::string_view text, std::uint64_t largest);

// A decimal floating-point number: an optional sign, then "inf", "infinity" or "nan" in any letter case,
// or digits with an optional fraction ("1", "1.", ".5", "1.5") and an optional exponent ("e", "E", an
// optional sign, digits). Rounded to the nearest 32-bit value; beyond the range that gives an infinity
// or a zero of the same sign.
std::optional<float> parse_control_float(std::string_view text);

// The tokens of `text` between runs of Unicode white space. `text` must be valid UTF-8.
std::vector<std::string_view> split_at_white_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace kestrion::audio

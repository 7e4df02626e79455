#pragma once
// Texts the reader puts into its messages about values it found, and the UTF-8 check of strings.

#include <string>
#include <string_view>

namespace kestrion::json {

// A string as a message quotes it: in double quotes, with quote, backslash and control characters
// escaped ("a\"b", "tab\there", "\u{1f}").
std::string quoted_for_message(std::string_view text);

// The shortest text that reads back as the same double: "1.5", "100000.0", "1e16", "1.8446744073709552e19",
// "0.001", "1e-7". Whole numbers below 1e16 keep a ".0" so they never look like integers.
std::string floating_point_text(double value);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace kestrion::json

#pragma once
// Pieces of the compact JSON form: no white space anywhere.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace kestrion::json {

// A JSON string: the quote and backslash escaped, \b \t \n \f \r for those bytes, \u00xx (lower-case
// hexadecimal) for every other byte below 0x20; everything else, the solidus, 0x7F and all non-ASCII
// bytes included, copied unchanged.
void append_string(std::string& out, std::string_view text);

// An integer in plain decimal: no sign unless negative, no leading zeros.
template <std::integral Integer>
void append_integer(std::string& out, Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace kestrion::json

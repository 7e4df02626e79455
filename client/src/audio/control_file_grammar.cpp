/*
 * Checks the form of numbers by hand before std::from_chars converts them, and walks UTF-8 text
 * one code point at a time to split or validate it. Both number parsers strip a leading sign
 * themselves, so from_chars sees only an unsigned number already known to be well formed. A value
 * out of range is refused for integers but becomes an infinity or a zero for floats. The splitter
 * and the validator share one decoder; the tokens are views into the caller's text, which must
 * outlive them.
 */
#include "audio/control_file_grammar.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace kestrion::audio {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower_word` must already be in lower case: only `text` is folded, and only A to Z, so the
// locale has no say.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    return text.size() == lower_word.size() &&
           std::equal(text.begin(), text.end(), lower_word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

std::size_t count_digits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - from;
}

// For a number that std::from_chars found outside the float range: true when it is beyond the largest
// value (rather than below the smallest). Such numbers are at least 1e38 or at most 1e-45, so the sign
// of their decimal exponent decides.
bool is_beyond_largest(std::string_view unsigned_number) {
    // Expects text that is_decimal_number accepted: a digit then follows any "e" and its sign, so
    // digits.front() below has a character to read.
    const std::size_t exponent_at = unsigned_number.find_first_of("eE");
    const std::string_view mantissa = unsigned_number.substr(0, exponent_at);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = unsigned_number.substr(exponent_at + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
        // The exponent may have any number of digits; capping it at each step keeps the
        // multiplication by ten from overflowing.
        constexpr long long saturation = 1'000'000'000;
        for (char c : digits) exponent = std::min(saturation, exponent * 10 + (c - '0'));
        if (negative) exponent = -exponent;
    }
    // Without a point, find gives npos and the minimum puts the point at the end of the mantissa.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first_nonzero = mantissa.find_first_of("123456789");
    if (first_nonzero == std::string_view::npos) return false;
    // The power of ten of the first nonzero digit, plus one. "123.4" gives 3, so its leading digit
    // stands for 10^2; "0.005" gives -2, so 10^-3. With "0.005e50" the sum below is -3 + 50 = 47,
    // beyond the largest.
    const long long digits_before_point =
        first_nonzero < point ? static_cast<long long>(point - first_nonzero) : -static_cast<long long>(first_nonzero - point - 1);
    return digits_before_point - 1 + exponent >= 0;
}

bool is_decimal_number(std::string_view text) {
    const std::size_t whole = count_digits(text, 0);
    std::size_t at = whole;
    std::size_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        fraction = count_digits(text, at + 1);
        at += 1 + fraction;
    }
    // One side of the point may be empty ("1.", ".5"), but not both: "." and "e5" are refused.
    if (whole + fraction == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = count_digits(text, at);
        if (exponent == 0) return false;
        at += exponent;
    }
    return at == text.size();
}

struct CodePoint {
    char32_t value;
    std::size_t length;
};

// Gives nothing for a malformed or truncated sequence. `at` must lie inside `text`.
std::optional<CodePoint> decode_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    // The least value that needs this length. The bytes C0 AF decode to 0x2F, below 0x80, so that
    // overlong form is refused at the end.
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if ((byte & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six bits: E2 80 89 goes 0x2, 0x80, 0x2009, which is_white_space
        // accepts.
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return CodePoint{value, length};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::uint64_t> parse_control_unsigned(std::string_view text, std::uint64_t largest) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // With one "+" gone, a second sign, a space or a minus fails here.
    if (text.empty() || count_digits(text, 0) != text.size()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too long for 64 bits is refused, not cut down to `largest`.
    if (error != std::errc{} || end != text.data() + text.size() || value > largest) return std::nullopt;
    return value;
}

std::optional<float> parse_control_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Applied at the end by multiplication, so a zero keeps its sign: "-1e-50" gives -0.0.
    const float sign = negative ? -1.0f : 1.0f;
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
        return sign * std::numeric_limits<float>::infinity();
    }
    if (equals_ignoring_case(text, "nan")) return std::numeric_limits<float>::quiet_NaN();
    if (!is_decimal_number(text)) return std::nullopt;

    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports too large and too small with the same error and leaves `value` alone, so
    // the text decides: "1e39" becomes infinity, "1e-50" zero.
    if (error == std::errc::result_out_of_range) {
        value = is_beyond_largest(text) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return sign * value;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t token_start = 0;
    bool in_token = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto code_point = decode_at(text, at);
        // A byte that does not decode counts as one non-white character, so the loop moves on
        // whatever the input.
        const std::size_t length = code_point ? code_point->length : 1;
        const bool white = code_point && is_white_space(code_point->value);
        if (white && in_token) tokens.push_back(text.substr(token_start, at - token_start));
        if (!white && !in_token) token_start = at;
        in_token = !white;
        at += length;
    }
    // A token that runs to the end has no white space after it to close it.
    if (in_token) tokens.push_back(text.substr(token_start));
    return tokens;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto code_point = decode_at(text, at);
        if (!code_point) return false;
        at += code_point->length;
    }
    return true;
}

}  // namespace kestrion::audio

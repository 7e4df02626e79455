/*
 * Pulls JSON values one at a time out of a text held in memory, moving position_ forward and
 * throwing a ReadError at the first problem. For an array the caller runs enter, next_element
 * before each element, close_array and leave; for an object it runs enter, next_key before each
 * key, expect_colon before each value, and leave. Strings with escapes are assembled in scratch_,
 * which the next such string overwrites. Numbers are first checked against the grammar by
 * scan_number and then converted.
 */
#include "protocol/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "protocol/json/read_error.hpp"
#include "protocol/json/value_text.hpp"

namespace kestrion::json {
namespace {

// The size of the lowest int64, one more than the highest: 9223372036854775808 fits an int64 with
// a minus sign but not without one.
constexpr std::uint64_t magnitude_of_int64_min = std::uint64_t{1} << 63;
// Exponents are clamped here while estimating a number's size; far beyond any double.
constexpr long exponent_clamp = 1'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point up to 0x10ffff that is not a surrogate, which read_escape ensures. 0xe9
// takes the two-byte branch: 0xc0 | 3 and 0x80 | 0x29 give c3 a9.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xc0 | code_point >> 6));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | code_point >> 12));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | code_point >> 18));
        out.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
    }
}

// For a well-formed number that std::from_chars found out of range: true when it is too large (as
// opposed to too close to zero, which reads as zero).
bool is_too_large(std::string_view number) {
    // Estimates the power of ten and looks at its sign; that is enough because out-of-range values
    // lie far from 1 on either side. 1e400 gives 1 + 400, so it is too large; 0.001e-400 gives -2
    // - 400, so it reads as zero.
    std::size_t i = number.front() == '-' ? 1 : 0;
    long integer_digits = 0;
    bool nonzero_integer = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        nonzero_integer |= number[i] != '0';
        ++integer_digits;
    }
    long leading_fraction_zeros = 0;
    if (i < number.size() && number[i] == '.') {
        ++i;
        for (; i < number.size() && number[i] == '0'; ++i) ++leading_fraction_zeros;
        while (i < number.size() && is_digit(number[i])) ++i;
    }
    long exponent = 0;
    if (i < number.size()) {  // 'e' or 'E'
        ++i;
        bool negative = false;
        // A well-formed number has at least one digit after the e, so number[i] exists here.
        if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
        // Clamping at each step keeps the sum within a long however many exponent digits follow.
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), exponent_clamp);
        if (negative) exponent = -exponent;
    }
    const long magnitude = (nonzero_integer ? integer_digits : -leading_fraction_zeros) + exponent;
    return magnitude > 0;
}

}  // namespace

void Reader::fail_at(std::size_t offset, std::string message) const {
    const std::string_view before = input_.substr(0, offset);
    const std::size_t last_line_feed = before.rfind('\n');
    const std::size_t line_start = last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1;
    const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    throw ReadError(std::move(message), line, offset - line_start);
}

void Reader::fail(std::string message) const { fail_at(position_, std::move(message)); }

// Counts the peeked but unread byte as part of the column, while fail() stops at the bytes
// consumed so far. The minimum keeps the offset inside the input when nothing is left.
void Reader::fail_at_next(std::string message) const {
    fail_at(std::min(input_.size(), position_ + 1), std::move(message));
}

// Takes one nesting level before consuming the bracket, which bounds the recursion of skip_value
// and of nested codecs. Each successful enter needs a matching leave once the container is closed.
void Reader::enter() {
    if (--levels_left_ < 0) fail_at_next("recursion limit exceeded");
    ++position_;
}

// Returns with the reader at the element, or still in front of `]`, which is left for close_array.
// `first` must start as true for each array; it is what lets the first element go without a comma.
bool Reader::next_element(bool& first) {
    int next = peek();
    if (next == end_of_input) fail_at_next("EOF while parsing a list");
    if (next == ']') return false;
    if (first) {
        first = false;
        return true;
    }
    if (next != ',') fail_at_next("expected `,` or `]`");
    advance();
    next = peek();
    // Checked here because the element's codec would otherwise report `]` as a bad value.
    if (next == ']') fail_at_next("trailing comma");
    if (next == end_of_input) fail_at_next("EOF while parsing a value");
    return true;
}

// After a next_element loop that ended with false this just consumes the bracket. The other
// branches serve fixed-length arrays, which stop after N elements without asking for more:
// `[1,2,3]` read as two elements meets the comma and fails with "trailing characters".
void Reader::close_array() {
    const int next = peek();
    if (next == ']') {
        advance();
        return;
    }
    if (next == end_of_input) fail_at_next("EOF while parsing a list");
    if (next == ',') {
        advance();
        if (peek() == ']') fail_at_next("trailing comma");
    }
    fail_at_next("trailing characters");
}

// Unlike next_element, this consumes the closing brace itself, so the caller goes straight to
// leave(). On true the reader stands at the key's opening quote.
bool Reader::next_key(bool& first) {
    int next = peek();
    if (next == end_of_input) fail_at_next("EOF while parsing an object");
    if (next == '}') {
        advance();
        return false;
    }
    if (first) {
        first = false;
        if (next != '"') fail_at_next("key must be a string");
        return true;
    }
    if (next != ',') fail_at_next("expected `,` or `}`");
    advance();
    next = peek();
    if (next == '"') return true;
    if (next == '}') fail_at_next("trailing comma");
    if (next == end_of_input) fail_at_next("EOF while parsing a value");
    fail_at_next("key must be a string");
}

void Reader::expect_colon() {
    const int next = peek();
    if (next == ':') {
        advance();
        return;
    }
    if (next == end_of_input) fail_at_next("EOF while parsing an object");
    fail_at_next("expected `:`");
}

// Call once after the outermost value; without it, input such as `1 2` would pass with the rest
// ignored.
void Reader::finish() {
    if (peek() != end_of_input) fail_at_next("trailing characters");
}

// Without escapes the result is a view into the input and nothing is copied; with escapes it is a
// view of scratch_, valid until that buffer is next changed. The caller must have seen the opening
// quote.
std::string_view Reader::read_string() {
    ++position_;  // the opening quote
    // Start of the raw run not yet copied to scratch_. In `a\nb` the run `a` is appended, the
    // escape adds a line feed, and the run restarts at `b`.
    std::size_t segment = position_;
    bool escaped = false;
    unsigned char high_bits = 0;
    for (;;) {
        while (position_ < input_.size()) {
            const auto byte = static_cast<unsigned char>(input_[position_]);
            if (byte == '"' || byte == '\\' || byte < 0x20) break;
            high_bits |= byte;
            ++position_;
        }
        if (position_ == input_.size()) fail("EOF while parsing a string");
        const char byte = input_[position_];
        if (byte == '"') break;
        if (byte == '\\') {
            // Cleared at the first escape only; clearing at a later one would drop the text
            // gathered so far.
            if (!escaped) scratch_.clear();
            escaped = true;
            scratch_.append(input_, segment, position_ - segment);
            ++position_;
            read_escape();
            segment = position_;
            continue;
        }
        // Steps over the control byte so that the reported column includes it.
        ++position_;
        fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    std::string_view text = input_.substr(segment, position_ - segment);
    ++position_;  // the closing quote
    if (escaped) {
        scratch_.append(text);
        text = scratch_;
    }
    // Escapes yield valid UTF-8 by themselves, so the check is needed only if a raw byte had its
    // top bit set. It runs on the joined text, so a sequence cut short by an escape is caught too.
    if ((high_bits & 0x80) != 0 && !is_valid_utf8(text)) fail("invalid unicode code point");
    return text;
}

// Called with position_ just past the backslash; appends the decoded character to scratch_.
void Reader::read_escape() {
    if (position_ == input_.size()) fail("EOF while parsing a string");
    const char kind = input_[position_++];
    switch (kind) {
        case '"': scratch_.push_back('"'); return;
        case '\\': scratch_.push_back('\\'); return;
        case '/': scratch_.push_back('/'); return;
        case 'b': scratch_.push_back('\b'); return;
        case 'f': scratch_.push_back('\f'); return;
        case 'n': scratch_.push_back('\n'); return;
        case 'r': scratch_.push_back('\r'); return;
        case 't': scratch_.push_back('\t'); return;
        case 'u': break;
        default: fail("invalid escape");
    }
    std::uint32_t code_point = read_hex_escape();
    // The second half of a pair cannot come first, and a surrogate on its own has no valid UTF-8
    // form.
    if (code_point >= 0xdc00 && code_point <= 0xdfff) fail("lone leading surrogate in hex escape");
    if (code_point >= 0xd800 && code_point <= 0xdbff) {
        // A character beyond the first plane: the second half must follow as another \u escape.
        for (const char expected : {'\\', 'u'}) {
            if (position_ == input_.size()) fail("EOF while parsing a string");
            if (input_[position_++] != expected) fail("unexpected end of hex escape");
        }
        const std::uint32_t low = read_hex_escape();
        if (low < 0xdc00 || low > 0xdfff) fail("lone leading surrogate in hex escape");
        code_point = 0x10000 + ((code_point - 0xd800) << 10 | (low - 0xdc00));
    }
    append_utf8(scratch_, code_point);
}

std::uint32_t Reader::read_hex_escape() {
    constexpr std::size_t hex_digits = 4;
    // Checking the length up front lets the loop index without bounds checks. position_ moves to
    // the end so that the error points there.
    if (input_.size() - position_ < hex_digits) {
        position_ = input_.size();
        fail("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        const int digit = hex_digit_value(input_[position_++]);
        if (digit < 0) fail("invalid escape");
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Checks the JSON number grammar and leaves position_ on the byte after the number. `magnitude` is
// the integer part without its sign, and is meaningful only if is_integer is true and
// exceeds_64_bits is false.
void Reader::scan_number(bool& is_integer, bool& exceeds_64_bits, std::uint64_t& magnitude) {
    const std::size_t size = input_.size();
    if (input_[position_] == '-') ++position_;
    if (position_ == size) fail("EOF while parsing a value");
    const char first = input_[position_++];
    is_integer = true;
    exceeds_64_bits = false;
    magnitude = 0;
    // A leading zero must stand alone, so `01` is refused while `0`, `0.5` and `0e1` go on.
    if (first == '0') {
        if (position_ < size && is_digit(input_[position_])) fail_at_next("invalid number");
    } else if (is_digit(first)) {
        magnitude = static_cast<std::uint64_t>(first - '0');
        constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        for (; position_ < size && is_digit(input_[position_]); ++position_) {
            const auto digit = static_cast<std::uint64_t>(input_[position_] - '0');
            // Tests before multiplying, since the unsigned product would wrap silently. After
            // 1844674407370955161 a digit 5 still fits, but a 6 makes the bound
            // 1844674407370955160 and sets the flag. The flag stays set while scanning goes on to
            // find the number's end.
            if (magnitude > (limit - digit) / 10) exceeds_64_bits = true;
            magnitude = magnitude * 10 + digit;
        }
    } else {
        fail("invalid number");
    }
    if (position_ < size && input_[position_] == '.') {
        is_integer = false;
        const std::size_t fraction_start = ++position_;
        while (position_ < size && is_digit(input_[position_])) ++position_;
        // At least one digit must follow the point: `1.` at the end of input is an early end,
        // `1.x` an invalid number.
        if (position_ == fraction_start) {
            fail_at_next(position_ < size ? "invalid number" : "EOF while parsing a value");
        }
    }
    if (position_ < size && (input_[position_] == 'e' || input_[position_] == 'E')) {
        is_integer = false;
        ++position_;
        if (position_ < size && (input_[position_] == '+' || input_[position_] == '-')) ++position_;
        if (position_ == size) fail("EOF while parsing a value");
        if (!is_digit(input_[position_++])) fail("invalid number");
        while (position_ < size && is_digit(input_[position_])) ++position_;
    }
}

// Picks the narrowest faithful kind: unsigned without a minus sign, signed with one, and floating
// for fractions, exponents and integers that do not fit 64 bits. `-0` therefore becomes a signed
// zero.
Number Reader::read_number() {
    const std::size_t start = position_;
    bool is_integer;
    bool exceeds_64_bits;
    std::uint64_t magnitude;
    scan_number(is_integer, exceeds_64_bits, magnitude);
    const bool negative = input_[start] == '-';
    if (is_integer && !exceeds_64_bits) {
        if (!negative) return {Number::Kind::unsigned_integer, magnitude};
        if (magnitude <= magnitude_of_int64_min) {
            // Negating in unsigned arithmetic avoids signed overflow for the lowest int64: 0 -
            // 2^63 is 2^63 again, which converts to -2^63.
            return {Number::Kind::signed_integer, 0, static_cast<std::int64_t>(0 - magnitude)};
        }
    }
    const std::string_view text = input_.substr(start, position_ - start);
    double value = 0;
    // std::from_chars ignores the locale and needs no terminating zero, so it can work directly on
    // the input.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (is_too_large(text)) fail("number out of range");
        // from_chars leaves `value` alone when out of range, so a number too close to zero is set
        // here, keeping its sign.
        value = negative ? -0.0 : 0.0;
    }
    return {Number::Kind::floating, 0, 0, value};
}

// Checks the grammar without converting, so `1e999` can be skipped although read_number refuses
// it.
void Reader::skip_number() {
    bool is_integer;
    bool exceeds_64_bits;
    std::uint64_t magnitude;
    scan_number(is_integer, exceeds_64_bits, magnitude);
}

// The caller has consumed the first letter. Nothing past the word is examined, so in `nullx` the
// `x` is left for the next structural check to refuse.
void Reader::read_literal_rest(std::string_view rest) {
    for (const char expected : rest) {
        if (position_ == input_.size()) fail("EOF while parsing a value");
        if (input_[position_++] != expected) fail("expected ident");
    }
}

// Discards a value but still checks its syntax, strings included. Containers recurse through
// enter(), so the depth limit holds here too. A skipped string with escapes overwrites scratch_,
// so an earlier view into it must not be used afterwards.
void Reader::skip_value() {
    const int next = peek();
    switch (next) {
        case end_of_input: fail_at_next("EOF while parsing a value");
        case 'n': advance(); read_literal_rest("ull"); return;
        case 't': advance(); read_literal_rest("rue"); return;
        case 'f': advance(); read_literal_rest("alse"); return;
        case '"': read_string(); return;
        case '[': {
            enter();
            bool first = true;
            while (next_element(first)) skip_value();
            close_array();
            leave();
            return;
        }
        case '{': {
            enter();
            bool first = true;
            while (next_key(first)) {
                read_key();
                expect_colon();
                skip_value();
            }
            leave();
            return;
        }
        default:
            if (next == '-' || is_digit(static_cast<char>(next))) return skip_number();
            fail_at_next("expected value");
    }
}

// Describes the value found and always throws. Scalars are consumed first, so a malformed one is
// reported as a syntax error instead; arrays and objects are named from their bracket alone, which
// stays unread. A 5 where read_text wants a string gives "invalid type: integer `5`, expected a
// string".
void Reader::fail_invalid_type(std::string_view expected) {
    std::string found;
    const int next = peek();
    switch (next) {
        case end_of_input: fail_at_next("EOF while parsing a value");
        case 'n': advance(); read_literal_rest("ull"); found = "null"; break;
        case 't': advance(); read_literal_rest("rue"); found = "boolean `true`"; break;
        case 'f': advance(); read_literal_rest("alse"); found = "boolean `false`"; break;
        case '"': found = "string " + quoted_for_message(read_string()); break;
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (next != '-' && !is_digit(static_cast<char>(next))) fail_at_next("expected value");
            const Number number = read_number();
            switch (number.kind) {
                case Number::Kind::unsigned_integer: found = fmt::format("integer `{}`", number.unsigned_value); break;
                case Number::Kind::signed_integer: found = fmt::format("integer `{}`", number.signed_value); break;
                case Number::Kind::floating:
                    found = fmt::format("floating point `{}`", floating_point_text(number.floating_value));
                    break;
            }
        }
    }
    fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace kestrion::json

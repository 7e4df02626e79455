#pragma once
// A pull reader over one JSON text, for decoding straight into typed values. It keeps no tree: callers
// ask for the next token in the shape they expect, and every refusal is a ReadError carrying the
// message and the line and column where reading stopped.
//
// Two places are used for positions: fail() names the last byte consumed, fail_at_next() the byte
// after it (the one that could not be accepted).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrion::json {

// A JSON number as the reader found it. Integers that fit 64 bits stay exact; anything with a fraction,
// an exponent or beyond the 64-bit range is a floating-point value.
struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating };
    Kind kind;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double floating_value = 0;
};

class Reader {
public:
    static constexpr int end_of_input = -1;
    // Arrays and objects nest at most this deep, the outermost counting as the first.
    static constexpr int max_depth = 127;

    explicit Reader(std::string_view input) : input_(input) {}

    // The next byte after white space (not consumed), or end_of_input.
    int peek() {
        while (position_ < input_.size()) {
            const auto byte = static_cast<unsigned char>(input_[position_]);
            if (byte != ' ' && byte != '\n' && byte != '\t' && byte != '\r') return byte;
            ++position_;
        }
        return end_of_input;
    }

    // Consumes the byte that peek() returned.
    void advance() { ++position_; }

    // Consumes the '[' or '{' at the peek, counting one more level of nesting.
    void enter();
    // Ends a level that enter() opened.
    void leave() { ++levels_left_; }

    // Inside an array: true when another element follows (positioned at it), false at the closing ']'
    // (not consumed). `first` is true before the first element and is cleared here.
    bool next_element(bool& first);
    // Consumes the closing ']' of an array whose expected elements have all been read.
    void close_array();

    // Inside an object: true when another key follows (positioned at its quote), false at the closing
    // '}', which is consumed.
    bool next_key(bool& first);
    // Reads a key; the view lasts until the next string is read.
    std::string_view read_key() { return read_string(); }
    void expect_colon();

    // After the one top-level value: only white space may follow.
    void finish();

    // The string at the peek (which must be '"'), escapes decoded and checked to be UTF-8. The view
    // lasts until the next string is read.
    std::string_view read_string();
    // The number at the peek (which must be '-' or a digit).
    Number read_number();
    // The rest of `true`, `false` or `null` after its first byte has been consumed.
    void read_literal_rest(std::string_view rest);
    // Reads and discards one well-formed value of any kind.
    void skip_value();

    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void fail_at_next(std::string message) const;
    // Fails with "invalid type: <what is at the peek>, expected <expected>", reading the value first
    // (so a malformed value reports its own syntax error instead).
    [[noreturn]] void fail_invalid_type(std::string_view expected);

private:
    [[noreturn]] void fail_at(std::size_t offset, std::string message) const;
    void read_escape();
    std::uint32_t read_hex_escape();
    void skip_number();
    void scan_number(bool& is_integer, bool& exceeds_64_bits, std::uint64_t& magnitude);

    std::string_view input_;
    std::size_t position_ = 0;
    int levels_left_ = max_depth;
    std::string scratch_;
};

}  // namespace kestrion::json

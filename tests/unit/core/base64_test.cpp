/*
 * Checks the unpadded URL-alphabet codec and the padded standard one against fixed texts and round
 * trips. Both decoders must be strict: a text whose spare low bits are not zero is refused, so a
 * value has one spelling. Refusals arrive as Error, and the URL table also pins the exact message.
 */
#include <gtest/gtest.h>

#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

struct DecodeCase {
    const char* text;
    const char* expected_hex;   // nullptr when the text must be refused
    const char* error = nullptr;
};

std::string hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

TEST(Base64Url, DecodeTable) {
    // Each symbol carries 6 bits: "-_8" is 62, 63, 60, which gives fb ff and two spare zeros. "AB"
    // leaves 0001 in its four spare bits, so it is refused.
    const DecodeCase cases[] = {
        {"", ""},
        {"AA", "00"},
        {"AAA", "0000"},
        {"AAAA", "000000"},
        {"-_8", "fbff"},
        {"AB", nullptr, "invalid last symbol 'B' at offset 1"},
        {"AAB", nullptr, "invalid last symbol 'B' at offset 2"},
        {"AA==", nullptr, "invalid padding"},
        {"A", nullptr, "invalid input length"},
        {"AAAAA", nullptr, "invalid input length"},
        {"AA+A", nullptr, "invalid symbol '+' at offset 2"},
        {"AA/A", nullptr, "invalid symbol '/' at offset 2"},
        {"AA A", nullptr, "invalid symbol ' ' at offset 2"},
        {"AA\nA", nullptr, "invalid symbol byte 0x0a at offset 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // "" is not nullptr, so the empty text belongs here and must decode to no bytes.
        if (c.expected_hex) {
            EXPECT_EQ(hex(base64url_decode(c.text)), c.expected_hex);
        } else {
            try {
                base64url_decode(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
}

TEST(Base64Url, ThirtyTwoBytesHaveExactlyOneText) {
    Bytes value(32);
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const std::string text = base64url_encode(value);
    // 42 symbols hold 252 of the 256 bits; the 43rd carries the last 4 and two zero bits.
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(base64url_decode(text), value);
    // Every other last symbol either changes the value or is refused.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (char symbol : alphabet) {
        if (symbol == text.back()) continue;
        std::string other = text;
        other.back() = symbol;
        // 15 of the other 63 symbols keep the spare bits zero and change the last byte; the
        // remaining 48 must throw.
        try {
            EXPECT_NE(base64url_decode(other), value);
        } catch (const Error&) {
        }
    }
}

TEST(Base64Standard, RoundTripAndPadding) {
    const std::string_view samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    const std::string_view encoded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(base64_encode(as_bytes(samples[i])), encoded[i]);
        EXPECT_EQ(as_text(base64_decode(encoded[i])), samples[i]);
    }
    // In turn: padding left out, spare bits set (h is 33, 100001), one symbol too short for a
    // byte, and a URL symbol.
    EXPECT_THROW(base64_decode("Zg"), Error);
    EXPECT_THROW(base64_decode("Zh=="), Error);
    EXPECT_THROW(base64_decode("Z==="), Error);
    EXPECT_THROW(base64_decode("Zm-v"), Error);
}

}  // namespace
}  // namespace kestrion

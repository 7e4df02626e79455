/*
 * Checks which texts are taken as public keys and as invite codes, and which message each refusal
 * carries. Key cases are mostly written as the hex of the 32 raw bytes and turned into base64url,
 * so one table can cover text errors, length errors and point errors. Failures are compared as
 * chains of messages, outermost first, which shows both the wording and whether the cause was
 * kept. The point decoder is also compared with an independent Python reference over random and
 * edge inputs.
 */
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "api/ed25519_point.hpp"
#include "api/public_key.hpp"
#include "build_settings.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "python_oracle.hpp"

namespace kestrion::api {
namespace {

using testing::ask_oracle;
using testing::from_hex;
using testing::to_hex;

// The messages of an error and its causes, outermost first.
std::vector<std::string> failure_of(auto&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    // An empty list means that the call returned normally; the tests below read it as acceptance.
    return {};
}

// In such an encoding y is stored with its lowest byte first, and the top bit of the last byte is
// the sign of x.
std::string key_text_of_hex(std::string_view hex) { return base64url_encode(from_hex(hex)); }

// The seed is fixed, so the key and the texts derived from it are the same in each run.
const std::string honest_key = [] {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = 7;
    return SigningKey::from_seed(seed).public_key_text();
}();

struct KeyCase {
    const char* name;
    std::string text;
    const char* error;   // nullptr: accepted
};

TEST(ParsePublicKey, AcceptedFormsAndEachError) {
    // The last of 43 characters carries two spare bits; setting the lowest makes the text non-canonical.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // 43 characters hold 258 bits, two more than 32 bytes need. In canonical text those two are
    // zero, so the last character's index is a multiple of 4; setting the lowest bit turns an "A"
    // (0) into a "B" (1), for example, without changing the decoded bytes.
    std::string spare_bits = honest_key;
    spare_bits.back() = alphabet[alphabet.find(spare_bits.back()) | 1];
    // The bytes fb ff 00 split into the six-bit values 62, 63 and 60. Replacing the first two
    // characters by "+" and "/" spells the same bytes in the standard alphabet, so the refusal is
    // about the alphabet alone.
    std::string standard_alphabet = key_text_of_hex("fbff" + std::string(60, '0'));   // starts "-_8"
    standard_alphabet[0] = '+';
    standard_alphabet[1] = '/';
    // Points of small order are accepted: parsing asks for a valid encoding and nothing more. With
    // p = 2^255 - 19, the bytes ed ff ... 7f are p itself. The case p + 1 would reduce to y = 1,
    // the neutral point accepted above, so its refusal shows that unreduced values are not quietly
    // wrapped.
    const KeyCase cases[] = {
        {"honest key", honest_key, nullptr},
        {"neutral point (order 1)", key_text_of_hex("01" + std::string(62, '0')), nullptr},
        {"order 2", key_text_of_hex("ec" + std::string(60, 'f') + "7f"), nullptr},
        {"order 4", key_text_of_hex(std::string(64, '0')), nullptr},
        {"order 4, other sign", key_text_of_hex(std::string(62, '0') + "80"), nullptr},
        {"order 8", key_text_of_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"), nullptr},
        {"order 8, other sign", key_text_of_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"), nullptr},
        {"order 8, second", key_text_of_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"), nullptr},
        {"order 8, second other sign", key_text_of_hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"), nullptr},
        {"spare bits set", spare_bits, "public key is not valid base64url"},
        {"padding", honest_key + "=", "public key is not valid base64url"},
        {"standard alphabet", standard_alphabet, "public key is not valid base64url"},
        {"leading space", " " + honest_key, "public key is not valid base64url"},
        {"trailing space", honest_key + " ", "public key is not valid base64url"},
        {"trailing line feed", honest_key + "\n", "public key is not valid base64url"},
        {"empty", "", "public key must contain 32 bytes"},
        {"31 bytes", base64url_encode(Bytes(31, 1)), "public key must contain 32 bytes"},
        {"33 bytes", base64url_encode(Bytes(33, 1)), "public key must contain 32 bytes"},
        {"not a point (y = 2)", key_text_of_hex("02" + std::string(62, '0')), "invalid Ed25519 public key"},
        {"x = 0 with the sign bit", key_text_of_hex("01" + std::string(60, '0') + "80"), "invalid Ed25519 public key"},
        {"y = p", key_text_of_hex("ed" + std::string(60, 'f') + "7f"), "invalid Ed25519 public key"},
        {"y = p + 1", key_text_of_hex("ee" + std::string(60, 'f') + "7f"), "invalid Ed25519 public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = failure_of([&] { parse_public_key(c.text); });
        if (!c.error) {
            // The message is evaluated just when the expectation fails, and then the chain has a
            // first element.
            EXPECT_TRUE(chain.empty()) << chain.front();
            // Encoding the parsed bytes must give back the same text, so an accepted key has a
            // single spelling.
            EXPECT_EQ(base64url_encode(parse_public_key(c.text)), c.text);
        } else {
            ASSERT_FALSE(chain.empty());
            EXPECT_EQ(chain.front(), c.error);
        }
    }
}

TEST(ParsePublicKey, DecoderAndPointErrorsAreKeptAsCauses) {
    // One message for the key and one for its cause. "AB" is 12 bits, one byte and four spare bits
    // that are not zero, so it already fails in the decoder.
    EXPECT_EQ(failure_of([] { parse_public_key("AB"); }).size(), 2u);
    EXPECT_EQ(failure_of([] { parse_public_key(key_text_of_hex("02" + std::string(62, '0'))); }).size(), 2u);
}

// Half of all 32-byte strings are point encodings; random ones, the edge encodings near p and every
// y with the sign bit must get the RFC 8032 reference decoder's verdict.
TEST(Ed25519PointDecoding, AgreesWithTheReferenceDecoder) {
    std::vector<std::string> inputs;
    // The fixed seed and the standardised generator give the same inputs on each run.
    std::mt19937_64 random(77);
    for (int i = 0; i < 600; ++i) {
        Bytes bytes(32);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        inputs.push_back(to_hex(bytes));
    }
    // These are the values y = 2^255 - 256 + low, with either sign bit. p falls at low = 0xed, so
    // the range covers values on both sides of the limit.
    for (int low = 0xe0; low <= 0xff; ++low) {
        for (const char* top : {"7f", "ff"}) {
            inputs.push_back(fmt::format("{:02x}", low) + std::string(60, 'f') + top);
        }
    }
    for (int y = 0; y < 40; ++y) {
        inputs.push_back(fmt::format("{:02x}", y) + std::string(62, '0'));
        inputs.push_back(fmt::format("{:02x}", y) + std::string(60, '0') + "80");
    }
    // All 744 inputs (600 random, 64 near p, 80 small) go to one Python process, and the verdicts
    // come back in input order.
    const auto verdicts = ask_oracle("point", inputs);
    int accepted = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Bytes bytes = from_hex(inputs[i]);
        std::array<std::uint8_t, 32> encoding;
        std::copy(bytes.begin(), bytes.end(), encoding.begin());
        const bool decodes = is_ed25519_point_encoding(encoding);
        accepted += decodes;
        EXPECT_EQ(decodes ? "1" : "0", verdicts[i]) << inputs[i];
    }
    // Guards the comparison itself: agreement would say little if hardly any input were a valid
    // point.
    EXPECT_GT(accepted, 200);
}

// Blanks at either end are trimmed, Unicode ones included, as are slashes after the code. The web
// form is built from the configured default server URL, so this test follows the build settings.
TEST(InviteCode, EveryAcceptedFormGivesTheBareCode) {
    const std::string code = base64url_encode(Bytes(32, 0x5a));
    const std::string web = std::string(build::default_server_url) + "/invite/";
    const std::string forms[] = {
        code,
        "  " + code + " ",
        "\n" + code + "\r\n",
        "\t" + code + "\xE3\x80\x80",                // ideographic space
        "\xC2\xA0" + code + "\xE2\x80\xA8",          // no-break space, line separator
        "kestrion://join/" + code,
        "kestrion://join/" + code + "/",
        "kestrion://join/" + code + "///",
        " kestrion://join/" + code + "/ ",
        web + code,
        web + code + "/",
    };
    for (const auto& form : forms) EXPECT_EQ(invite_code(form), code) << form;
}

TEST(InviteCode, Errors) {
    const std::string code = base64url_encode(Bytes(32, 0x5a));
    constexpr const char* not_invite = "invite must be a Kestrion invite code or kestrion://join link";
    constexpr const char* bad_length = "invite code has an invalid length";
    struct Case {
        std::string text;
        const char* error;
    };
    // Scheme and host are matched with their case, and a blank inside the link is not trimmed. A
    // lone "/" or a link without a code is reduced to empty text, which is a length error rather
    // than a malformed invite.
    const Case cases[] = {
        {"https://other.example/invite/" + code, not_invite},
        {"KESTRION://join/" + code, not_invite},
        {"kestrion://Join/" + code, not_invite},
        {"kestrion://join/ " + code, not_invite},
        {"kestrion://join/" + code + "?x=1", not_invite},
        {"kestrion://join/" + code + "#frag", not_invite},
        {code + "=", not_invite},
        {"", bad_length},
        {"   ", bad_length},
        {"kestrion://join/", bad_length},
        {"/", bad_length},
        {base64url_encode(Bytes(31, 1)), bad_length},
        {base64url_encode(Bytes(33, 1)), bad_length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chain = failure_of([&] { invite_code(c.text); });
        // Stops the test before front() is called on an empty chain.
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), c.error);
        // Comparing the pointers is enough, since the table holds copies of these same two. A
        // malformed invite keeps the decoder's error as its cause; a wrong length has none.
        EXPECT_EQ(chain.size(), c.error == not_invite ? 2u : 1u);
    }
}

}  // namespace
}  // namespace kestrion::api

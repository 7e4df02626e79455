/*
 * Checks the JSON form of the voice key request and envelope in both directions: structures are
 * written as compact text and compared with hand-built strings, and text is read back into
 * structures. The helpers assemble that text from fragments, so a test can spoil one field and
 * leave the others valid. Texts that must not read are expected to throw json::ReadError, and a
 * fragment of its message tells which rule refused them.
 */
#include "protocol/voice_crypto/voice_key_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrion {
namespace {

using ::testing::HasSubstr;

// 32 numbers counting from `first`, as JSON text.
std::string numbers(int count, int first = 0) {
    // The comma goes before every element but the first, so a count of 0 gives "[]". Values wrap
    // at 256 to stay bytes: numbers(3, 254) gives [254,255,0].
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string((first + i) % 256);
    return text + "]";
}

// Keeps its JSON quotes so that it can be spliced in as a value.
const std::string channel = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";

// The signature is raw JSON text, so a caller can also pass something that is no byte array, such
// as a string.
std::string request_text(const std::string& signature = numbers(64)) {
    return "{\"version\":1,\"channel_id\":" + channel + ",\"epoch\":7,\"recipient_identity\":" + numbers(32, 1) +
           ",\"exchange_key\":" + numbers(32, 2) + ",\"signature\":" + signature + "}";
}

TEST(VoiceKeyJson, RequestKeysInDeclarationOrderWithByteArrays) {
    VoiceKeyRequest request;
    // Skips the opening quote and takes the 36 characters of the UUID.
    request.channel_id = *Uuid::parse(channel.substr(1, 36));
    request.epoch = 7;
    for (int i = 0; i < 32; ++i) {
        request.recipient_identity[i] = static_cast<std::uint8_t>(1 + i);
        request.exchange_key[i] = static_cast<std::uint8_t>(2 + i);
    }
    for (int i = 0; i < 64; ++i) request.signature.push_back(static_cast<std::uint8_t>(i));
    // The request's version is not set above, so this also pins its default to 1.
    EXPECT_EQ(json::to_compact_json(request), request_text());
    EXPECT_EQ(json::from_json_text<VoiceKeyRequest>(request_text()), request);
}

TEST(VoiceKeyJson, EnvelopeRoundTrip) {
    // The epoch is the largest unsigned 64-bit value, which a detour through a double would round.
    const std::string text = "{\"version\":1,\"channel_id\":" + channel + ",\"epoch\":18446744073709551615," +
                             "\"sender_identity\":" + numbers(32, 3) + ",\"recipient_identity\":" + numbers(32, 4) +
                             ",\"ephemeral_key\":" + numbers(32, 5) + ",\"nonce\":" + numbers(24, 6) +
                             ",\"ciphertext\":" + numbers(48, 7) + ",\"signature\":" + numbers(64, 8) + "}";
    const auto envelope = json::from_json_text<VoiceKeyEnvelope>(text);
    EXPECT_EQ(envelope.epoch, 18446744073709551615u);
    // The nonce counts up from 6, so its last byte is 6 + 23 = 29.
    EXPECT_EQ(envelope.nonce[23], 29);
    EXPECT_EQ(json::to_compact_json(envelope), text);
}

TEST(VoiceKeyJson, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    std::string without_signature = request_text();
    // The signature is the last field, so erasing to the end also takes the closing brace, which
    // is put back next.
    without_signature.erase(without_signature.find(",\"signature\""));
    without_signature += "}";
    const std::string array_form = "[1," + channel + ",7," + numbers(32, 1) + "," + numbers(32, 2) + "," + numbers(64) + "]";
    // Where a key is put in front, substr(1) drops the old opening brace.
    const Case cases[] = {
        {"object", request_text(), nullptr},
        {"unknown key ignored", "{\"extra\":{\"a\":[1]}," + request_text().substr(1), nullptr},
        {"keys in another order", "{\"signature\":" + numbers(64) + "," + without_signature.substr(1), nullptr},
        {"array in field order", array_form, nullptr},
        {"missing key", without_signature, "missing field `signature`"},
        {"repeated key", "{\"epoch\":7," + request_text().substr(1), "duplicate field `epoch`"},
        {"31 numbers in a 32-byte field",
         "[1," + channel + ",7," + numbers(31, 1) + "," + numbers(32, 2) + "," + numbers(64) + "]", "invalid length 31"},
        {"33 numbers in a 32-byte field",
         "[1," + channel + ",7," + numbers(33, 1) + "," + numbers(32, 2) + "," + numbers(64) + "]", "trailing"},
        {"short array", "[1," + channel + "]", "expected struct VoiceKeyRequest with 6 elements"},
        {"number out of byte range", request_text("[256]"), "invalid value"},
        {"signature of any length reads", request_text("[]"), nullptr},
        {"base64 in place of numbers", request_text("\"AAAA\""), "invalid type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error == nullptr) {
            EXPECT_NO_THROW(json::from_json_text<VoiceKeyRequest>(c.text));
        } else {
            try {
                json::from_json_text<VoiceKeyRequest>(c.text);
                // Reached only when the text was read; without it a wrongly accepted text would
                // pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const json::ReadError& error) {
                EXPECT_THAT(error.what(), HasSubstr(c.error));
            }
        }
    }
    try {
        json::from_json_text<VoiceKeyEnvelope>("[1]");
        ADD_FAILURE() << "accepted";
    } catch (const json::ReadError& error) {
        EXPECT_THAT(error.what(), HasSubstr("expected struct VoiceKeyEnvelope with 9 elements"));
    }
}

}  // namespace
}  // namespace kestrion

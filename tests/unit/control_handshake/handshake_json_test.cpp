/*
 * Checks the JSON form of the handshake messages: how an Offer or Answer is written, which texts
 * read back to the same value, and which are refused with what message. Real messages from
 * create_offer and accept_offer make the round trip, while the reading rules work on text
 * assembled by hand, so that single fields can be resized, repeated, reordered or left out. The
 * hand-made signatures are filler, which works because reading does not verify them.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::control_handshake {
namespace {

// A comma goes before each element except the first, so numbers(3, 3) gives "[3,3,3]" and a count
// of zero gives "[]".
std::string numbers(std::size_t count, int value) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(value);
    return out + "]";
}

const std::string uuid_text = "0b7e4a1c-9f5d-4c2e-8a61-3d2f9e7b5c40";

// The defaults give a text that reads successfully. Text in extra_first lands right after the
// opening brace and must bring its own trailing comma; with_signature set to false drops the last
// field together with the comma before it.
std::string offer_text(const std::string& extra_first = "", std::size_t ephemeral_length = 32,
                       bool with_signature = true) {
    return "{" + extra_first + "\"version\":1,\"request_id\":\"" + uuid_text +
           "\",\"initiator_identity\":" + numbers(32, 1) + ",\"ephemeral_key\":" + numbers(ephemeral_length, 2) +
           (with_signature ? ",\"signature\":" + numbers(64, 3) : std::string()) + "}";
}

// Only json::ReadError becomes text here; another exception type would escape and fail the test.
// The "<accepted>" marker lets the callers check for a refusal without fixing its wording.
std::string read_failure(const std::string& text) {
    try {
        json::from_json_text<Offer>(text);
    } catch (const json::ReadError& error) {
        return error.message();
    }
    return "<accepted>";
}

TEST(HandshakeJson, CompactFormInFieldOrder) {
    const SigningKey identity = SigningKey::generate();
    const auto created = create_offer(identity, *Uuid::parse(uuid_text));
    const std::string text = json::to_compact_json(created.offer);
    EXPECT_TRUE(text.starts_with("{\"version\":1,\"request_id\":\"" + uuid_text + "\",\"initiator_identity\":["))
        << text;
    EXPECT_NE(text.find("],\"ephemeral_key\":["), std::string::npos);
    EXPECT_NE(text.find("],\"signature\":["), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    // The names, punctuation and UUID take 248 characters, and the 128 key and signature bytes
    // take one to three digits each. That gives 248 + 128 = 376 at least and 248 + 384 = 632 at
    // most.
    EXPECT_GE(text.size(), 376u);
    EXPECT_LE(text.size(), 632u);
    EXPECT_EQ(json::from_json_text<Offer>(text), created.offer);

    const auto accepted = accept_offer(SigningKey::generate(), *Uuid::parse(uuid_text), identity.public_key(),
                                       created.offer);
    ASSERT_TRUE(accepted);
    const std::string answer = json::to_compact_json(accepted->answer);
    EXPECT_NE(answer.find("\"responder_identity\":["), std::string::npos);
    // An answer names only the responder; the initiator's identity is not repeated in it.
    EXPECT_EQ(answer.find("initiator_identity"), std::string::npos);
    EXPECT_EQ(json::from_json_text<Answer>(answer), accepted->answer);
}

TEST(HandshakeJson, ExtremeLengths) {
    // This reaches exactly 376 only while a new Offer starts with a one-digit version and zeros in
    // both key arrays. The signature has a variable length and must be sized by hand.
    Offer smallest;
    smallest.signature.assign(64, 0);
    Offer largest;
    largest.initiator_identity.fill(255);
    largest.ephemeral_key.fill(255);
    largest.signature.assign(64, 255);
    EXPECT_EQ(json::to_compact_json(smallest).size(), 376u);
    EXPECT_EQ(json::to_compact_json(largest).size(), 632u);
}

TEST(HandshakeJson, ReadingRules) {
    const Offer plain = json::from_json_text<Offer>(offer_text());
    EXPECT_EQ(plain.request_id, *Uuid::parse(uuid_text));
    // Index 31 is the last element, so this shows that the array was filled to its end.
    EXPECT_EQ(plain.ephemeral_key[31], 2);
    EXPECT_EQ(plain.signature.size(), 64u);

    // Unknown keys are skipped; keys may come in any order.
    EXPECT_EQ(json::from_json_text<Offer>(offer_text("\"note\":{\"a\":[1,2]},")), plain);
    const std::string reordered = "{\"signature\":" + numbers(64, 3) + ",\"ephemeral_key\":" + numbers(32, 2) +
                                  ",\"initiator_identity\":" + numbers(32, 1) + ",\"request_id\":\"" + uuid_text +
                                  "\",\"version\":1}";
    EXPECT_EQ(json::from_json_text<Offer>(reordered), plain);

    // The array form holds the five values in field order.
    const std::string array = "[1,\"" + uuid_text + "\"," + numbers(32, 1) + "," + numbers(32, 2) + "," +
                              numbers(64, 3) + "]";
    EXPECT_EQ(json::from_json_text<Offer>(array), plain);

    // Any signature length reads; verification refuses it later.
    const std::string short_signature = offer_text().replace(offer_text().find(numbers(64, 3)), numbers(64, 3).size(),
                                                             numbers(3, 3));
    // The search text includes both brackets, so the whole array of 64 threes is swapped for
    // "[3,3,3]" and the JSON around it stays well formed.
    EXPECT_EQ(json::from_json_text<Offer>(short_signature).signature.size(), 3u);
}

TEST(HandshakeJson, Refusals) {
    EXPECT_EQ(read_failure(offer_text("", 32, false)), "missing field `signature`");
    // The extra version comes first and the regular one follows, so it is the second occurrence
    // that makes the key a duplicate, even though both values are equal.
    EXPECT_EQ(read_failure(offer_text("\"version\":1,")), "duplicate field `version`");
    // Lengths 31 and 33 sit on either side of the required 32, so neither a short nor a long key
    // array may be padded or cut to fit.
    EXPECT_NE(read_failure(offer_text("", 31)), "<accepted>");
    EXPECT_NE(read_failure(offer_text("", 33)), "<accepted>");
    EXPECT_NE(read_failure(offer_text().replace(offer_text().find(uuid_text), uuid_text.size(), "not-a-uuid")),
              "<accepted>");
    // The 11 replaced characters are exactly "version":1 with its quotes. 256 is the first value
    // that no longer fits in eight bits, and it must be refused rather than wrapped to 0.
    EXPECT_NE(read_failure(offer_text().replace(offer_text().find("\"version\":1"), 11, "\"version\":256")),
              "<accepted>");
    EXPECT_EQ(read_failure("\"offer\""), "invalid type: string \"offer\", expected struct Offer");
    EXPECT_EQ(read_failure("[1,\"" + uuid_text + "\"]"), "invalid length 2, expected struct Offer with 5 elements");
    // read_failure reads only offers, so the answer cases catch the error themselves. ADD_FAILURE
    // covers the path where nothing is thrown, which would otherwise pass unnoticed.
    try {
        json::from_json_text<Answer>("{}");
        ADD_FAILURE() << "an empty answer was read";
    } catch (const json::ReadError& error) {
        EXPECT_EQ(error.message(), "missing field `version`");
    }
    try {
        json::from_json_text<Answer>("7");
        ADD_FAILURE() << "a number was read as an answer";
    } catch (const json::ReadError& error) {
        EXPECT_EQ(error.message(), "invalid type: integer `7`, expected struct Answer");
    }
}

}  // namespace
}  // namespace kestrion::control_handshake

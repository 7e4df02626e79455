// The identity file's record: the same reader rules and messages as the protocol records.

#include <gtest/gtest.h>

#include <string>

#include "identity/stored_identity.hpp"
#include "protocol/json/read_error.hpp"

namespace kestrion {
namespace {

// 43 characters long, a length the byte count in the first test depends on.
const std::string seed_text = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

TEST(StoredIdentity, WritesTheCompactFile) {
    const std::string written = stored_identity_to_json({seed_text});
    EXPECT_EQ(written, "{\"secret\":\"" + seed_text + "\"}");
    // 11 characters for the opening brace, name, colon and quote, 43 for the seed text and 2 for
    // the closing quote and brace make 56, so added spacing or a final newline would fail here.
    EXPECT_EQ(written.size(), 56u);
}

TEST(StoredIdentity, ReadsObjectAndArrayForms) {
    // Unknown members are skipped on either side of the secret, nested values included.
    EXPECT_EQ(stored_identity_from_json("{\"note\":{\"a\":[1]},\"secret\":\"" + seed_text + "\",\"x\":null}").secret,
              seed_text);
    // The array form takes the secret by position, and whitespace after the document is accepted.
    EXPECT_EQ(stored_identity_from_json("[\"" + seed_text + "\"]\n").secret, seed_text);
}

TEST(StoredIdentity, Refusals) {
    // Columns show how far the reader had got. In the duplicate case the first member ends at
    // column 13, the comma is 14 and the second name ends at 22, so the repeat is refused before
    // its value is read.
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n", "EOF while parsing a value at line 2 column 0"},
        {"[]", "invalid length 0, expected struct StoredIdentity with 1 element at line 1 column 1"},
        {"7", "invalid type: integer `7`, expected struct StoredIdentity at line 1 column 1"},
        {"{}", "missing field `secret` at line 1 column 2"},
        {R"({"secret":7})", "invalid type: integer `7`, expected a string at line 1 column 11"},
        {R"({"secret":"a","secret":"a"})", "duplicate field `secret` at line 1 column 22"},
        {R"({"secret":"a"} x)", "trailing characters at line 1 column 16"},
        {R"(["a","b"])", "trailing characters at line 1 column 6"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        try {
            (void)stored_identity_from_json(input);
            // Reached only when the text was accepted, since a refusal has already jumped to the
            // handler.
            ADD_FAILURE();
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
}  // namespace kestrion

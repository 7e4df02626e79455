// Refusals of malformed JSON text, with the position where reading stopped.

#include <gtest/gtest.h>

#include <string>

#include "unit/json/test_records.hpp"

namespace kestrion::json_test {
namespace {

// The expected text includes the position. Lines count from 1; the column is the number of bytes
// taken on the current line, so it is 0 at the start of the text and right after a newline.
struct SyntaxCase {
    std::string input;  // read as a One record
    std::string expected;
};

// Keys named `x` are unknown to the record, so their values go through skipping, while `text` goes
// through the string field. Both routes have to refuse bad syntax.
TEST(JsonSyntax, MessagesAndPositions) {
    // Syntax wins over type: `nul}` fails as a broken word at column 12, not as a wrong kind of
    // value for a string. A control character is reported where it stands, but bad UTF-8 at the
    // closing quote: `\xff` is byte 10 and the column is 11. For nesting, the outer brace is level
    // 1 and the 127 brackets reach level 128, which is refused at column 5 + 127 = 132.
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"text")", "EOF while parsing an object at line 1 column 7"},
        {R"({"text":"ab)", "EOF while parsing a string at line 1 column 11"},
        {R"({"text":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"text":"a",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"text":tru)", "EOF while parsing a value at line 1 column 11"},
        {R"({"text" 1})", "expected `:` at line 1 column 9"},
        {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"text":"a" "b"})", "expected `,` or `}` at line 1 column 13"},
        {R"({"text":nul})", "expected ident at line 1 column 12"},
        {R"({"x":falsy})", "expected ident at line 1 column 10"},
        {R"({"text":x})", "expected value at line 1 column 9"},
        {R"({"x":+1})", "expected value at line 1 column 6"},
        {R"({"x":.5})", "expected value at line 1 column 6"},
        {R"({"text":"\q"})", "invalid escape at line 1 column 11"},
        {R"({"text":"\u12G4"})", "invalid escape at line 1 column 14"},
        {R"({"text":"\u12)", "EOF while parsing a string at line 1 column 13"},
        {R"({"text":"\)", "EOF while parsing a string at line 1 column 10"},
        {R"({"x":01})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":1.)", "EOF while parsing a value at line 1 column 7"},
        {R"({"x":1e+})", "invalid number at line 1 column 9"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"text":-)", "EOF while parsing a value at line 1 column 9"},
        {R"({"text":1e400})", "number out of range at line 1 column 13"},
        {"{\"text\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"text\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"text\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"text":"a",1:2})", "key must be a string at line 1 column 13"},
        {R"({"text":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"({"text":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"text":"\ud800x"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"text":"\ud800\x"})", "unexpected end of hex escape at line 1 column 17"},
        {R"({"text":"a",})", "trailing comma at line 1 column 13"},
        {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {R"({"text":"a"}x)", "trailing characters at line 1 column 13"},
        {"{\"x\":" + std::string(127, '['), "recursion limit exceeded at line 1 column 132"},
        {"{\n  \"text\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
    };
    // Text that merely stops early must say EOF, while the same prefix followed by a wrong
    // character names the fault: `1.` ends in EOF at column 7, but `1.}` is an invalid number at
    // column 8.
    for (const SyntaxCase& test : cases) {
        SCOPED_TRACE(test.input);
        try {
            (void)json::from_json_text<One>(test.input);
            // Accepting malformed text has to count as a failure, since no exception would
            // otherwise mean no check.
            ADD_FAILURE() << "read without error";
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.what(), test.expected);
        }
    }
}

// The newlines put `7` alone on the third line, so line and column differ and cannot be swapped
// unnoticed.
TEST(JsonSyntax, ErrorCarriesItsParts) {
    try {
        (void)json::from_json_text<One>("{\n\"text\":\n7}");
        FAIL();
    } catch (const json::ReadError& error) {
        EXPECT_EQ(error.message(), "invalid type: integer `7`, expected a string");
        EXPECT_EQ(error.line(), 3u);
        EXPECT_EQ(error.column(), 1u);
        const Error& as_error = error;  // callers catch the program's one error type
        EXPECT_STREQ(as_error.what(), "invalid type: integer `7`, expected a string at line 3 column 1");
    }
}

}  // namespace
}  // namespace kestrion::json_test

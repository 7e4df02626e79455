// The reader's rules and messages, on small records that cover every field kind.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/json/test_records.hpp"

namespace kestrion::json_test {
namespace {

using json::from_json_text;

// One refused input. The std::function hides the record type, so cases for different records can
// share one table.
struct RefusalCase {
    const char* what;
    std::function<void(std::string_view)> read;
    std::string input;
    std::string message;  // the whole what(), position included
};

// Wraps the reader for T and discards the value, because a refusal case cares just about the
// exception.
template <typename T>
std::function<void(std::string_view)> reads() {
    return [](std::string_view text) { (void)from_json_text<T>(text); };
}

// The JSON quotes are part of the text, which makes it 38 characters long; the columns expected
// below count on that.
constexpr const char* id = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";

// Members must bring their own leading comma. With none, the text is 6 characters of opening, 38
// of id and the closing brace: 45, the column at which the missing `inner` is reported.
std::string sample(const std::string& members) { return std::string("{\"id\":") + id + members + "}"; }

// Compares whole messages, so a change in wording, in the order of checks or in the position fails
// here.
TEST(JsonReader, RefusesWithExactMessages) {
    // Some cases pin down which check comes first. The duplicate `id` is reported at column 49,
    // right after its key, although the `x` that follows is no JSON value. An unknown key's value
    // is still parsed, hence the error inside `[1,}]`. In the array form the length named is the
    // index of the first field that cannot be settled: with the id alone, `label` and `count` take
    // their defaults and `when` at index 3 fails, giving 3 and not 1. An optional field may be
    // absent from an object, but not from an array.
    const RefusalCase cases[] = {
        {"missing required", reads<Sample>(), sample(""), "missing field `inner` at line 1 column 45"},
        {"first missing in declaration order", reads<Sample>(), "{}", "missing field `id` at line 1 column 2"},
        {"duplicate before its value", reads<Sample>(), std::string("{\"id\":") + id + ",\"id\":x",
         "duplicate field `id` at line 1 column 49"},
        {"duplicate of an escaped key", reads<One>(), R"({"text":"a","te\u0078t":"a"})",
         "duplicate field `text` at line 1 column 23"},
        {"null for a defaulted field", reads<Sample>(), sample(",\"count\":null"),
         "invalid type: null, expected u64 at line 1 column 57"},
        {"nested record of the wrong kind", reads<Sample>(), sample(",\"inner\":\"x\""),
         "invalid type: string \"x\", expected struct Inner at line 1 column 56"},
        {"top level of the wrong kind", reads<Sample>(), "7", "invalid type: integer `7`, expected struct Sample at line 1 column 1"},
        {"list of the wrong kind", reads<std::vector<One>>(), "{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"array form too short", reads<Sample>(), std::string("[") + id + "]",
         "invalid length 3, expected struct Sample with 5 elements at line 1 column 39"},
        {"array form of one field", reads<One>(), "[]", "invalid length 0, expected struct One with 1 element at line 1 column 1"},
        {"optional still needs its element", reads<Sample>(), std::string("[") + id + ",\"a\",1]",
         "invalid length 3, expected struct Sample with 5 elements at line 1 column 45"},
        {"array form too long", reads<One>(), R"(["a","b"])", "trailing characters at line 1 column 6"},
        {"array form trailing comma", reads<One>(), R"(["a",])", "trailing comma at line 1 column 6"},
        {"trailing value", reads<One>(), "{\"text\":\"a\"} {}", "trailing characters at line 1 column 14"},
        {"unknown key with a broken value", reads<One>(), R"({"text":"a","x":[1,}])", "expected value at line 1 column 20"},
        {"u8 above range", reads<Inner>(), R"({"flag":true,"small":256})",
         "invalid value: integer `256`, expected u8 at line 1 column 24"},
        {"u8 negative", reads<Inner>(), R"({"flag":true,"small":-1})",
         "invalid value: integer `-1`, expected u8 at line 1 column 23"},
        {"fraction", reads<Inner>(), R"({"flag":true,"small":1.5})",
         "invalid type: floating point `1.5`, expected u8 at line 1 column 24"},
        {"exponent", reads<Inner>(), R"({"flag":true,"small":1e2})",
         "invalid type: floating point `100.0`, expected u8 at line 1 column 24"},
        {"bool given a string", reads<Inner>(), R"({"flag":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
        {"uuid not a string", reads<Sample>(), R"({"id":5})",
         "invalid type: integer `5`, expected a formatted UUID string at line 1 column 7"},
        {"uuid bad character", reads<Sample>(), R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0cg"})",
         "UUID parsing failed: invalid character: found `g` at 36 at line 1 column 44"},
        {"uuid group count", reads<Sample>(), R"({"id":"67e55044-10b1-426f-9247"})",
         "UUID parsing failed: invalid group count: expected 5, found 4 at line 1 column 31"},
        {"uuid group length", reads<Sample>(), R"({"id":"67e5504-410b1-426f-9247-bb680e5fe0c8"})",
         "UUID parsing failed: invalid group length in group 0: expected 8, found 7 at line 1 column 44"},
        {"uuid simple length", reads<Sample>(), R"({"id":"67e5504410b1426f9247bb680e5fe0c"})",
         "UUID parsing failed: invalid length: found 31 at line 1 column 39"},
        {"fixed array short", reads<Bytes3>(), R"({"fixed":[1,2]})",
         "invalid length 2, expected an array of length 3 at line 1 column 13"},
        {"fixed array long", reads<Bytes3>(), R"({"fixed":[1,2,3,4]})", "trailing characters at line 1 column 17"},
        {"byte above 255", reads<Bytes3>(), R"({"fixed":[1,2,3],"any":[300]})",
         "invalid value: integer `300`, expected u8 at line 1 column 27"},
        {"enum unknown word", reads<Bytes3>(), R"({"fixed":[1,2,3],"any":[],"colour":"Red"})",
         "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 40"},
        {"string list element", reads<Bytes3>(), R"({"fixed":[1,2,3],"any":[],"colour":null,"words":[1]})",
         "invalid type: integer `1`, expected a string at line 1 column 50"},
    };
    // UUID errors count characters from 1 and groups from 0: the stray `g` is character 36, while
    // the short first group is group 0. Their column is that of the closing quote, since the
    // string is read whole before it is parsed.
    for (const RefusalCase& test : cases) {
        SCOPED_TRACE(test.what);
        try {
            test.read(test.input);
            // Without this an input that is wrongly accepted would pass unnoticed. An exception of
            // another type is not caught here and ends the test as a failure.
            ADD_FAILURE() << "read: " << test.input;
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.what(), test.message) << test.input;
        }
    }
}

// Covers what the refusals leave out: keys in another order than the declaration, unknown keys
// before and after the known ones, and a nested record in array form inside an object.
TEST(JsonReader, SettlesAbsentFieldsAndSkipsUnknownKeys) {
    const Sample read = from_json_text<Sample>(
        std::string("{\"x\":{\"a\":[1,{\"b\":null}],\"c\":-1.5e3},\"inner\":[true,7],\"id\":") + id +
        ",\"y\":\"\\u00e9\"}");
    EXPECT_EQ(read.id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    // The absent `label` comes from default_label, `count` from its default construction, and
    // `when` is empty because it is optional.
    EXPECT_EQ(read.label, "unnamed");
    EXPECT_EQ(read.count, 0u);
    EXPECT_FALSE(read.when.has_value());
    EXPECT_TRUE(read.inner.flag);
    EXPECT_EQ(read.inner.small, 7);
}

}  // namespace
}  // namespace kestrion::json_test

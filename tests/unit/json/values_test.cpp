// Field values: strings and their escapes, numbers at the edges of their types, byte arrays, enumerations.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "protocol/json/value_text.hpp"
#include "unit/json/test_records.hpp"

namespace kestrion::json_test {
namespace {

using json::from_json_text;
using json::to_compact_json;

// Uses the array form of a one-field record, so a quoted JSON string needs nothing but brackets
// around it.
std::string read_text(const std::string& quoted) { return from_json_text<One>("[" + quoted + "]").text; }

// Returns the message without its position. Accepted input gives `read`, which matches no expected
// message, so the comparison in the caller fails visibly.
std::string refusal(const std::string& input) {
    try {
        (void)from_json_text<Widths>(input);
    } catch (const json::ReadError& error) {
        return error.message();
    }
    return "read";
}

TEST(JsonValues, StringEscapesDecode) {
    // The third result needs its explicit length because it starts with a NUL: 1 + 1 + 1 + 2 + 3
    // bytes make 8. Its literal is split so that `A` is not taken as another hex digit of `\x1f`.
    // The pair d83d, de00 joins to 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600.
    const std::pair<std::string, std::string> cases[] = {
        {R"("")", ""},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0000\u001f\u0041\u00e9\u2713")", std::string("\0\x1f" "A\u00e9\u2713", 8)},
        {R"("\ud83d\ude00 \uD83D\uDE00")", "\U0001F600 \U0001F600"},
        {"\"raw \u00e9 \U0001F600 \x7f\"", "raw \u00e9 \U0001F600 \x7f"},
        {R"("a\u0022b")", "a\"b"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(read_text(input), expected);
    }
}

TEST(JsonValues, MalformedUtf8IsRefused) {
    // In order: an overlong NUL, an encoded surrogate, a value above U+10FFFF, a sequence cut
    // short, a lone continuation byte and a five-byte form.
    for (const char* input : {"\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x9c\"", "\"\x80\"",
                              "\"\xf8\x88\x80\x80\x80\""}) {
        SCOPED_TRACE(input);
        try {
            (void)read_text(input);
            ADD_FAILURE();
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.message(), "invalid unicode code point");
        }
    }
}

TEST(JsonValues, IntegerEdges) {
    const Widths max = from_json_text<Widths>(
        "[255,65535,4294967295,18446744073709551615,127,32767,2147483647,9223372036854775807]");
    EXPECT_EQ(max.u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(max.i64, std::numeric_limits<std::int64_t>::max());
    // `-0` is an integer and fits even the unsigned u64, where it is written back as `0`. With a
    // fraction, `-0.0` is floating point and refused below.
    const Widths min = from_json_text<Widths>("[0,0,0,-0,-128,-32768,-2147483648,-9223372036854775808]");
    EXPECT_EQ(min.i8, -128);
    EXPECT_EQ(min.i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(to_compact_json(min),
              R"({"u8":0,"u16":0,"u32":0,"u64":0,"i8":-128,"i16":-32768,"i32":-2147483648,"i64":-9223372036854775808})");

    // Leading zeros move the bad value to the field under test. Reading stops there, so the
    // missing later elements do not matter. An integer too big for 64 bits is taken as floating
    // point, and so is `1e-400`, which underflows to 0.0 but keeps its kind.
    const std::pair<std::string, std::string> refusals[] = {
        {"[256]", "invalid value: integer `256`, expected u8"},
        {"[0,0,4294967296]", "invalid value: integer `4294967296`, expected u32"},
        {"[0,0,0,0,128]", "invalid value: integer `128`, expected i8"},
        {"[0,0,0,0,-129]", "invalid value: integer `-129`, expected i8"},
        {"[0,0,0,0,0,0,-2147483649]", "invalid value: integer `-2147483649`, expected i32"},
        {"[0,0,0,0,0,0,0,9223372036854775808]", "invalid value: integer `9223372036854775808`, expected i64"},
        {"[0,0,0,-1]", "invalid value: integer `-1`, expected u64"},
        {"[-0.0]", "invalid type: floating point `-0.0`, expected u8"},
        {"[1E2]", "invalid type: floating point `100.0`, expected u8"},
        {"[1e-400]", "invalid type: floating point `0.0`, expected u8"},
        {"[123456789012345678901234]", "invalid type: floating point `1.2345678901234569e23`, expected u8"},
        {"[\"1\"]", "invalid type: string \"1\", expected u8"},
        {"[true]", "invalid type: boolean `true`, expected u8"},
        {"[{}]", "invalid type: map, expected u8"},
    };
    for (const auto& [input, message] : refusals) {
        SCOPED_TRACE(input);
        EXPECT_EQ(refusal(input), message);
    }
}

TEST(JsonValues, FloatingPointTexts) {
    // Plain notation holds up to 1e15 and down to 1e-5; 1e16 and 1e-6 switch to an exponent,
    // written without a plus sign. Whole numbers in plain notation get `.0`, and negative zero
    // keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.8446744073709552e19, "1.8446744073709552e19"},
        {123.456, "123.456"},
        {0.001, "0.001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(json::floating_point_text(value), text) << value;
}

TEST(JsonValues, MessagesQuoteStringsWithEscapes) {
    // Control characters without a short escape appear as hex in braces with no padding, including
    // U+0085, which takes two bytes in UTF-8. The printable U+00E9 stays as it is.
    EXPECT_EQ(json::quoted_for_message("a\"b\\c\nd\te\r\x01\x7f\u0085\u00e9"),
              "\"a\\\"b\\\\c\\nd\\te\\r\\u{1}\\u{7f}\\u{85}\u00e9\"");
    // The doubled backslash hands the reader a JSON escape; it is decoded to a real NUL first, and
    // the message then shows that as `\0`.
    EXPECT_EQ(refusal("[\"x\\u0000y\"]"), "invalid type: string \"x\\0y\", expected u8");
}

TEST(JsonValues, ByteArraysListsAndEnumerations) {
    const Bytes3 read = from_json_text<Bytes3>(R"({"fixed":[0,128,255],"any":[],"colour":"blue","words":["a","b"]})");
    EXPECT_EQ(read.fixed[2], 255);
    EXPECT_EQ(read.colour, Colour::blue);
    EXPECT_EQ(to_compact_json(read), R"({"fixed":[0,128,255],"any":[],"colour":"blue","words":["a","b"]})");

    Bytes3 written;
    written.any = {1, 2, 3};
    EXPECT_EQ(to_compact_json(written), R"({"fixed":[0,0,0],"any":[1,2,3],"colour":null,"words":[]})");
    // The JSON value sorts its keys, so `any` comes before `fixed`; the compact writer above keeps
    // the order of the record's description.
    EXPECT_EQ(json::to_json_value(written).dump(), R"({"any":[1,2,3],"colour":null,"fixed":[0,0,0],"words":[]})");

    // The second `fixed` holds an empty list, which would be a length error by itself. The
    // duplicate is reported instead because it is found at the key.
    const std::pair<std::string, std::string> refusals[] = {
        {R"({"fixed":"abc"})", "invalid type: string \"abc\", expected an array of length 3"},
        {R"({"fixed":[1,2,3],"any":{}})", "invalid type: map, expected a sequence"},
        {R"({"fixed":[1,2,3],"any":[],"colour":1})", "invalid type: integer `1`, expected enum Colour"},
        {R"({"fixed":[1,2,3],"any":[],"colour":"red","words":[],"fixed":[]})", "duplicate field `fixed`"},
    };
    for (const auto& [input, message] : refusals) {
        SCOPED_TRACE(input);
        try {
            (void)from_json_text<Bytes3>(input);
            ADD_FAILURE();
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(JsonValues, CompactStringEscapes) {
    std::string every_ascii_byte;
    // The bound is 0x80 because single bytes above it are not valid UTF-8 and could not be read
    // back.
    for (int byte = 0; byte < 0x80; ++byte) every_ascii_byte.push_back(static_cast<char>(byte));
    const std::string written = to_compact_json(One{every_ascii_byte});
    EXPECT_TRUE(written.starts_with(R"({"text":"\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e)"))
        << written;
    EXPECT_NE(written.find(R"(\u001e\u001f !\"#$%&'()*+,-./0123456789)"), std::string::npos) << written;
    // DEL and the slash are written raw. `\x7f` stands in a separate ordinary literal because a
    // raw one would keep the backslash as text.
    EXPECT_TRUE(written.ends_with(R"(Z[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~)" "\x7f\"}")) << written;
    // Reading the text back ties both directions together, covering the bytes that the three
    // excerpts above skip.
    EXPECT_EQ(from_json_text<One>(written).text, every_ascii_byte);
}

}  // namespace
}  // namespace kestrion::json_test

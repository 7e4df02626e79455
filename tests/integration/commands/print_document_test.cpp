// The result-document layout against Python's json module, which writes the same layout with
// indent=2, sort_keys=True and ensure_ascii=False; and the cases Python cannot express.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/print_document.hpp"
#include "support/subprocess.hpp"

namespace kestrion::cli {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto python_time_limit = 20000ms;

// Sends the compact dump through Python and returns what it printed. Stdin must be closed before
// the wait, because json.load reads to the end of its input and would otherwise not finish.
std::string python_rendering(const json& document) {
    testing::Subprocess python(
        {KESTRION_TEST_PYTHON_PATH, "-c",
         "import json, sys; sys.stdout.write(json.dumps(json.load(sys.stdin), indent=2, sort_keys=True, "
         "ensure_ascii=False) + '\\n')"},
        testing::SpawnOptions{.environment = testing::environment_with({}), .pipe_stdin = true});
    python.write_stdin(document.dump());
    python.close_stdin();
    EXPECT_EQ(python.wait(python_time_limit), 0);
    return python.rest_of_stdout();
}

TEST(PrintDocument, LayoutMatchesAnIndependentWriter) {
    // The numbers are the ends of the signed and unsigned 64-bit ranges. The last object checks
    // key order by code point: E (69), _ (95), e (101), then é (233).
    const std::vector<json> documents = {
        json::object(),
        json::array(),
        json::parse(R"({"renamed": true})"),
        json::parse(R"([{"b": 1, "a": [], "c": {}}, [], [[1, 2], [3]], null, false])"),
        json::parse(R"({"zeta": {"inner": [{"k": "v"}, {}]}, "Alpha": -9223372036854775808,
                        "max": 18446744073709551615, "empty_text": ""})"),
        json::parse(R"({"text": "quote \" backslash \\ solidus / \b\f\n\r\t \u0001 \u001f \u007f caf\u00e9 \ud83d\ude00"})"),
        json::parse(R"({"\u00e9": 1, "e": 2, "E": 3, "_": 4})"),
    };
    for (const json& document : documents) {
        SCOPED_TRACE(document.dump());
        EXPECT_EQ(document_text(document), python_rendering(document));
    }
}

TEST(PrintDocument, TextThatIsNotUtf8IsWrittenAsItStands) {
    json document = json::object();
    // The literal is split because b is a hex digit and would be read as part of the \xfe escape.
    // Python is not used here, since dump() throws on text that is not UTF-8.
    document["name"] = std::string("a\xff\xfe" "b");
    EXPECT_EQ(document_text(document), "{\n  \"name\": \"a\xff\xfe" "b\"\n}\n");
}

TEST(PrintDocument, ControlBytesUseLowerCaseEscapes) {
    // The length 3 is given because the last byte is a NUL, at which a plain C string would end.
    EXPECT_EQ(document_text(json(std::string("\x1b\x0b\x00", 3))), "\"\\u001b\\u000b\\u0000\"\n");
}

}  // namespace
}  // namespace kestrion::cli

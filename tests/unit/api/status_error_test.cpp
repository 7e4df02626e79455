#include <gtest/gtest.h>

#include <random>

#include "api/reply_text.hpp"
#include "api/status_error.hpp"
#include "api/utf8.hpp"
#include "python_oracle.hpp"

namespace kestrion::api {
namespace {

using testing::ask_oracle;
using testing::from_hex;
using testing::to_hex;

TEST(StatusError, TextTable) {
    struct Case {
        unsigned status;
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {404, "no such channel", "server returned 404 Not Found: no such channel"},
        {500, "", "server returned 500 Internal Server Error: "},
        {418, "short and stout", "server returned 418 I'm a teapot: short and stout"},
        {425, "x", "server returned 425 Too Early: x"},
        {599, "odd", "server returned 599 <unknown status code>: odd"},
        {299, "", "server returned 299 <unknown status code>: "},
        {302, "moved", "server returned 302 Found: moved"},
        {401, "line one\nline two", "server returned 401 Unauthorized: line one line two"},
        {400, "bad \xFF byte", "server returned 400 Bad Request: bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(status_error(c.status, as_bytes(c.body)).what()), c.message) << c.status;
    }
}

TEST(StatusError, ALongBodyIsCutButKeptWhole) {
    const std::string body(100000, 'x');
    const StatusError error = status_error(503, as_bytes(body));
    EXPECT_EQ(std::string(error.what()),
              "server returned 503 Service Unavailable: " + std::string(longest_reply_text_chars, 'x') + "…");
    EXPECT_EQ(error.body().size(), body.size());
}

TEST(LossyUtf8, MatchesPythonReplacementDecoding) {
    std::vector<std::string> inputs = {
        "",
        "68656c6c6f",                  // plain ASCII
        "c3a9e282acf09f9880",          // two, three and four bytes
        "ff", "80", "c0af", "c1bf",    // never valid bytes and overlong two-byte forms
        "e080af", "eda080", "eda0",    // overlong three-byte form, a surrogate, a truncated surrogate
        "f4908080", "f5808080",        // beyond U+10FFFF
        "e282", "f09f98", "c3",        // truncated sequences at the end
        "e2824161", "f09f9841",        // truncated sequences followed by ASCII
        "efbfbd", "00", "7f",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 24);
    for (int i = 0; i < 400; ++i) {
        Bytes bytes(static_cast<std::size_t>(length(random)));
        // Bias towards lead and continuation bytes, where the interesting cases are.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(i % 2 ? byte(random) : 0x80 | (byte(random) & 0x7f));
        inputs.push_back(to_hex(bytes));
    }
    const auto expected = ask_oracle("utf8-lossy", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string text = lossy_utf8(from_hex(inputs[i]));
        EXPECT_EQ(to_hex(as_bytes(text)), expected[i]) << inputs[i];
        EXPECT_TRUE(is_valid_utf8(as_bytes(text)));
        EXPECT_EQ(is_valid_utf8(from_hex(inputs[i])), text == as_text(from_hex(inputs[i]))) << inputs[i];
    }
}

}  // namespace
}  // namespace kestrion::api

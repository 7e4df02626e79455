#include <gtest/gtest.h>

#include "app/error_report.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

// Builds an error whose chain is `messages`, outermost first.
std::string report_for(const std::vector<std::string>& messages) {
    std::function<void(std::size_t)> raise = [&](std::size_t index) {
        if (index + 1 == messages.size()) throw Error(messages[index]);
        try {
            raise(index + 1);
        } catch (...) {
            throw_with_context(messages[index]);
        }
    };
    try {
        raise(0);
    } catch (const std::exception& error) {
        return format_error_report(error);
    }
    return {};
}

TEST(ErrorReport, Shapes) {
    struct Case {
        std::vector<std::string> chain;
        std::string expected;
    };
    const Case cases[] = {
        {{"server returned 404: Not Found"}, "Error: server returned 404: Not Found\n"},
        {{"invalid server response", "missing field `id` at line 1 column 2"},
         "Error: invalid server response\n\nCaused by:\n    missing field `id` at line 1 column 2\n"},
        {{"outer", "middle", "inner", "root"},
         "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n    2: root\n"},
        {{"outer", "first line\nsecond line"}, "Error: outer\n\nCaused by:\n    first line\n    second line\n"},
        {{"outer", "a", "two\nlines"}, "Error: outer\n\nCaused by:\n    0: a\n    1: two\n       lines\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_for(c.chain), c.expected);
    }
}

TEST(ErrorReport, ShowsControlCharactersEscapedButKeepsLineFeedsAndTabs) {
    struct Case {
        std::vector<std::string> chain;
        std::string expected;
    };
    const Case cases[] = {
        {{"server returned 400: \x1b]0;owned\x07"}, "Error: server returned 400: \\u{1b}]0;owned\\u{7}\n"},
        {{"outer", "a\tb\r\nc\x7f\x01"}, "Error: outer\n\nCaused by:\n    a\tb\\u{d}\n    c\\u{7f}\\u{1}\n"},
        // C1 controls (the CSI U+009B here) act on some terminals too; other text, non-ASCII included, stays.
        {{"\xc2\x9b" "2J caf\xc3\xa9 \xc2\xa0"}, "Error: \\u{9b}2J caf\xc3\xa9 \xc2\xa0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_for(c.chain), c.expected);
    }
}

TEST(ErrorReport, ForeignExceptionsAreCauses) {
    try {
        try {
            throw std::runtime_error("No such file or directory");
        } catch (...) {
            throw_with_context("cannot open video input x.ts");
        }
    } catch (const std::exception& error) {
        EXPECT_EQ(format_error_report(error),
                  "Error: cannot open video input x.ts\n\nCaused by:\n    No such file or directory\n");
    }
}

}  // namespace
}  // namespace kestrion::app

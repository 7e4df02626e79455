#include <gtest/gtest.h>

#include <string>

#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::remote_input {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\t\n\v\f\ra\r\n", "a"},
        {"\xC2\x85" "a" "\xC2\xA0", "a"},                      // NEL, no-break space
        {"\xE1\x9A\x80" "a" "\xE2\x80\x8A", "a"},              // ogham space, hair space
        {"\xE2\x80\xA8\xE2\x80\xA9" "a" "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", "a"},
        // Not White_Space: zero-width space, the information separators Python strips, a BOM.
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},
        {"\x1F" "a" "\x1C", "\x1F" "a" "\x1C"},
        {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
        // Broken UTF-8 is never white space, so trimming stops at it.
        {" \xC2", "\xC2"},
        {"\xA0 a", "\xA0 a"},
        {" \xE2\x80 ", "\xE2\x80"},
        {"\xC2\xC2\xA0", "\xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(std::string(trim_white_space(c.text)), c.trimmed);
    }
}

TEST(TextRules, FoldsOnlyAsciiCapitals) {
    EXPECT_EQ(fold_ascii_capitals("AZaz09-_"), "azaz09-_");
    EXPECT_EQ(fold_ascii_capitals("\xC3\x84" "B"), "\xC3\x84" "b");  // Ä stays
    EXPECT_EQ(fold_ascii_capitals("@[`{"), "@[`{");
}

}  // namespace
}  // namespace kestrion::remote_input

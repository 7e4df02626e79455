#include <gtest/gtest.h>

#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

TEST(AvatarLetter, FirstCharacterInUpperCase) {
    const TextCase cases[] = {
        {"alice", "A"},
        {"émile", "É"},
        {"ßeta", "SS"},          // the full mapping: one character becomes two
        {"", "?"},
        {" bob", " "},           // the first character, whatever it is
        {"ǆemal", "Ǆ"},
        {"\xff" "abc", "\xEF\xBF\xBD"},   // a byte that is not UTF-8 shows as U+FFFD
        {"%s##x", "%"},
        {"\u202Eeve", "E"},        // an override has no face: the badge shows the first letter
        {"\u200F\u05D0", "\u05D0"},   // nor has a right-to-left mark
        {"\u200E\u061Cx", "X"},
    };
    for (const auto& c : cases) EXPECT_EQ(avatar_letter(c.input), c.expected) << c.input;
}

TEST(ServerInitials, FirstTwoWords) {
    const TextCase cases[] = {
        {"alpha beta gamma", "AB"},
        {"blue harbour crew", "BH"},
        {"zeta", "Z"},
        {"   ", ""},
        {"", ""},
        {" äpfel birnen", "ÄB"},
        {"ßeta x", "SSX"},
        {"a\u3000b", "AB"},        // ideographic space separates words
        {"a\u00a0\u2003 b c", "AB"},
        {"x\u200bY", "X"},         // a zero-width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(server_initials(c.input), c.expected) << c.input;
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
    const TextCase cases[] = {
        {"  hi  ", "hi"},
        {"\n\nline\n\n", "line"},
        {"\u3000\u2028x y\u0085", "x y"},
        {" \t\v\f\r", ""},
        {"\u200bx", "\u200bx"},
        {"x \xff ", "x \xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.input), c.expected) << c.input;
}

TEST(SwitcherQuery, LowerCasedSubstring) {
    struct Case {
        const char* typed;
        const char* label;
        bool matches;
    };
    const Case cases[] = {
        {" GEN ", "general", true},
        {" GEN ", "Regeneration", true},
        {"gen", "General Chat", true},
        {"", "anything", true},
        {"   ", "anything", true},
        {"voice", "lobby", false},
        {"STRASSE", "straße", false},   // lower-cased both sides: "strasse" is not in "straße"
        {"straße", "STRASSE", false},
        {"İ", "i̇stanbul", true},
        {"Ω", "ωmega", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_query(c.label, prepare_query(c.typed)), c.matches) << c.typed << " / " << c.label;
}

}  // namespace
}  // namespace kestrion::gui

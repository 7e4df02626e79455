#include "gui/text/glyph_demand.hpp"
#include "gui/text/presentation_slots.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrion::gui {
namespace {

using Characters = std::vector<char32_t>;

struct NoteCase {
    const char* name;
    std::string text;
    Characters every_style;   // after noting `text` for every style, then again for the body
};

class GlyphDemandTest : public ::testing::Test {
protected:
    GlyphDemandTest() { demand.add_built_in(0x0370, 0x03FF); }   // Greek, as the atlas has it
    GlyphDemand demand;
};

TEST_F(GlyphDemandTest, NotesOnlyCharactersTheAtlasLacks) {
    const NoteCase cases[] = {
        {"ascii and built-in greek", "Hello, Καλημέρα", {}},
        {"cjk in order met", "你好", {U'你', U'好'}},
        {"emoji above U+FFFF, skin tone and joiner", "👍🏽👩‍👧", {U'👍', U'🏽', U'👩', 0x200D, U'👧'}},
        {"a repeated character once", "字字字", {U'字'}},
        {"invalid bytes and control characters skipped", std::string("\xFF\xC3(\x01\x1F", 5), {}},
        {"a truncated sequence at the end", std::string("\xE4\xBD", 2), {}},
    };
    for (const NoteCase& c : cases) {
        GlyphDemand fresh;
        fresh.add_built_in(0x0370, 0x03FF);
        fresh.note(c.text, GlyphUse::every_style);
        fresh.note(c.text, GlyphUse::body);
        EXPECT_EQ(fresh.has_news(), !c.every_style.empty()) << c.name;
        Characters expected = c.every_style;
        std::sort(expected.begin(), expected.end());
        const GlyphRequest request = fresh.take_request();
        EXPECT_EQ(request.every_style, expected) << c.name;
        EXPECT_TRUE(request.body_only.empty()) << c.name;
    }
}

TEST_F(GlyphDemandTest, BodyCharactersMoveToEveryStyleWhenMetElsewhere) {
    demand.note("中文", GlyphUse::body);
    GlyphRequest request = demand.take_request();
    EXPECT_EQ(request.body_only, (Characters{U'中', U'文'}));
    EXPECT_TRUE(request.every_style.empty());
    EXPECT_FALSE(demand.has_news());

    demand.note("中文", GlyphUse::body);   // already asked for: no news
    EXPECT_FALSE(demand.has_news());
    demand.note("文", GlyphUse::every_style);
    EXPECT_TRUE(demand.has_news());
    request = demand.take_request();
    EXPECT_EQ(request.body_only, (Characters{U'中'}));
    EXPECT_EQ(request.every_style, (Characters{U'文'}));
}

// Once the bound is reached the character met longest ago makes room: text made to fill the atlas
// pushes out only what has not been met since.
TEST_F(GlyphDemandTest, TheCharacterMetLongestAgoMakesRoom) {
    const char32_t first = 0x4E00;
    for (char32_t c = first; c < first + GlyphDemand::max_extra_characters; ++c) demand.note(c, GlyphUse::body);
    demand.note(first, GlyphUse::body);   // met again: now the newest
    demand.take_request();
    demand.note(U'😀', GlyphUse::every_style);
    EXPECT_TRUE(demand.has_news());
    const GlyphRequest request = demand.take_request();
    EXPECT_EQ(request.every_style, (Characters{U'😀'}));
    ASSERT_EQ(request.body_only.size(), GlyphDemand::max_extra_characters - 1);
    EXPECT_EQ(request.body_only.front(), first) << "met again, so kept";
    EXPECT_EQ(request.body_only[1], first + 2) << "the one met longest ago went";

    demand.note(first + 1, GlyphUse::body);   // pushed out: it comes back, and the next oldest goes
    EXPECT_TRUE(demand.has_news());
    const GlyphRequest again = demand.take_request();
    EXPECT_TRUE(std::binary_search(again.body_only.begin(), again.body_only.end(), first + 1));
    EXPECT_FALSE(std::binary_search(again.body_only.begin(), again.body_only.end(), first + 2));
}

// Characters no face has draw as the replacement glyph whatever the atlas holds: they take no room, and
// each is looked up once.
TEST(GlyphDemand, CharactersNoFaceHasCostNothing) {
    std::size_t lookups = 0;
    GlyphDemand demand([&](char32_t c) {
        ++lookups;
        return c < 0xF0000 && (c < 0x30000 || c >= 0x40000);   // no private-use plane A, no plane 3
    });
    std::u32string junk;
    for (char32_t c = 0xF0000; c < 0xF0000 + 6250; ++c) junk += c;
    for (char32_t c = 0x30000; c < 0x30000 + 6250; ++c) junk += c;
    for (const char32_t c : junk) demand.note(c, GlyphUse::body);
    for (const char32_t c : junk) demand.note(c, GlyphUse::body);
    EXPECT_EQ(lookups, junk.size());
    EXPECT_FALSE(demand.has_news());

    demand.note("日本語のテキスト 😀🎉", GlyphUse::body);
    const GlyphRequest request = demand.take_request();
    EXPECT_EQ(request.body_only, (Characters{U'の', U'キ', U'ス', U'テ', U'ト', U'日', U'本', U'語', U'🎉', U'😀'}));
}

// A character with a selector that changes its form is drawn as its presentation slot by the
// measuring helpers and as written in a text field: the atlas needs both, and the selector.
TEST(GlyphDemand, ASelectorAddsTheSlotOfTheFormItAsksFor) {
    struct SelectorCase {
        const char* name;
        std::string text;
        Characters expected;
    };
    const SelectorCase cases[] = {
        {"a heart in colour", "❤️", {0x2764, 0xFE0F, *presentation_slot(0x2764, 0xFE0F)}},
        {"a heart as text, as it is anyway", "❤︎", {0x2764, 0xFE0E}},
        {"a face as text", "😀︎", {0xFE0E, *presentation_slot(U'😀', 0xFE0E), U'😀'}},
        {"a text's own character among the slots", "\uE000", {}},
    };
    for (const SelectorCase& c : cases) {
        GlyphDemand demand;
        demand.note(c.text, GlyphUse::every_style);
        Characters expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(demand.take_request().every_style, expected) << c.name;
    }
}

}  // namespace
}  // namespace kestrion::gui

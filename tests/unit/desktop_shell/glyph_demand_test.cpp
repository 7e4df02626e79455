#include "gui/text/glyph_demand.hpp"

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

TEST_F(GlyphDemandTest, StopsAtItsLimit) {
    for (char32_t c = 0x4E00; c < 0x4E00 + GlyphDemand::max_extra_characters + 50; ++c)
        demand.note(c, GlyphUse::body);
    const GlyphRequest request = demand.take_request();
    EXPECT_EQ(request.body_only.size(), GlyphDemand::max_extra_characters);
    demand.note(U'😀', GlyphUse::every_style);
    EXPECT_FALSE(demand.has_news());
}

}  // namespace
}  // namespace kestrion::gui

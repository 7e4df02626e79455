#include "gui/text/glyph_demand.hpp"
#include "gui/text/presentation_slots.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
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

// Drawing is watched only once a character has made room, and then costs the characters the atlas
// lacks: one the build in flight brings is told every frame without asking for another build, one no
// face has is left to the replacement glyph, and one that made room asks for a frame telling every
// character, after which it is back in the place of one that frame did not draw.
TEST(GlyphDemand, DrawingIsWatchedOnceCharactersMadeRoom) {
    GlyphDemand demand([](char32_t c) { return c < 0xF0000; });   // no face for the private-use planes
    const char32_t first = 0x4E00;
    for (char32_t c = first; c < first + GlyphDemand::max_extra_characters; ++c) demand.note(c, GlyphUse::body);
    EXPECT_EQ(demand.after_frame(), DrawnReport::none) << "the bound reached, nothing let go";
    demand.take_request();

    demand.note(U'😀', GlyphUse::body);   // the first ideograph makes room
    EXPECT_EQ(demand.after_frame(), DrawnReport::every);
    EXPECT_EQ(demand.after_frame(), DrawnReport::missing) << "nothing drawn that frame";
    demand.take_request();

    for (int frame = 0; frame < 3; ++frame) {
        demand.drawn(U'😀', GlyphUse::body);     // held, its build not in yet
        demand.drawn(0xF0001, GlyphUse::body);   // no face has it
        EXPECT_EQ(demand.after_frame(), DrawnReport::missing) << frame;
    }
    EXPECT_FALSE(demand.has_news());

    demand.drawn(first, GlyphUse::body);   // pushed out, still shown
    EXPECT_EQ(demand.after_frame(), DrawnReport::every);
    EXPECT_FALSE(demand.has_news()) << "taken back only with what the screen shows";
    demand.drawn(first, GlyphUse::body);
    EXPECT_EQ(demand.after_frame(), DrawnReport::missing);
    EXPECT_TRUE(demand.has_news());
    const GlyphRequest request = demand.take_request();
    EXPECT_TRUE(std::binary_search(request.body_only.begin(), request.body_only.end(), first));
    EXPECT_FALSE(std::binary_search(request.body_only.begin(), request.body_only.end(), first + 1))
        << "the oldest not drawn made room";
    EXPECT_EQ(request.body_only.size(), GlyphDemand::max_extra_characters);
}

TEST(GlyphDemand, ABodyCharacterDrawnInAnotherStyleGoesToEveryStyle) {
    GlyphDemand demand;
    demand.note("中", GlyphUse::body);
    demand.take_request();
    demand.drawn(U'中', GlyphUse::every_style);
    EXPECT_EQ(demand.take_request().every_style, (Characters{U'中'}));
}

// The views and the rebuilder around a demand, without fonts: each frame draws the screen's characters
// and tells what the demand asked for, against the atlas of the last build; a build is taken whenever
// there is news and no frame is to tell every character first.
class DrawnScreen {
public:
    explicit DrawnScreen(GlyphDemand& demand) : demand_(demand) {}

    void frame(const std::u32string& screen) {
        for (const char32_t c : screen)
            if (report_ == DrawnReport::every || (report_ == DrawnReport::missing && !atlas_.contains(c)))
                demand_.drawn(c, GlyphUse::body);
        report_ = demand_.after_frame();
        if (report_ == DrawnReport::every || !demand_.has_news()) return;
        const GlyphRequest request = demand_.take_request();
        atlas_ = {request.body_only.begin(), request.body_only.end()};
        ++builds_;
    }
    // Frames until one neither builds nor is to tell every character; false if none came.
    bool settle(const std::u32string& screen) {
        for (int frame = 0; frame < frame_bound; ++frame) {
            const int builds = builds_;
            this->frame(screen);
            if (builds == builds_ && report_ != DrawnReport::every) return true;
        }
        return false;
    }

    bool has(char32_t c) const { return atlas_.contains(c); }
    int builds() const { return builds_; }

private:
    static constexpr int frame_bound = 50;

    GlyphDemand& demand_;
    std::set<char32_t> atlas_;
    DrawnReport report_ = DrawnReport::none;
    int builds_ = 0;
};

std::u32string characters_from(char32_t first, std::size_t count) {
    std::u32string characters;
    for (char32_t c = first; c < first + count; ++c) characters += c;
    return characters;
}

// A flood of drawable characters fills the budget after a message that is still drawn, or drawn again
// later: the message is drawn whole in the end, and what made room for it is what was not drawn since
// (with arrival alone, the message would have gone, having been met first).
TEST(GlyphDemand, WhatIsDrawnOutlastsAFlood) {
    struct ScreenCase {
        const char* name;
        std::u32string gone;    // met after the message, on the screen once, not since
        std::u32string flood;   // met last
        bool shown_through;     // the message on the screen while the flood comes, or only after it
        std::u32string went;    // not in the last atlas
    };
    const std::u32string message = characters_from(0xAC00, 100);   // Hangul
    const std::u32string older = characters_from(0x3041, 80);      // Hiragana
    const std::size_t budget = GlyphDemand::max_extra_characters;
    const std::u32string big_flood = characters_from(0x4E00, budget + 500);
    const std::u32string fitting_flood = characters_from(0x4E00, budget - message.size());
    const ScreenCase cases[] = {
        {"a flood larger than the budget, the message shown through it", U"", big_flood, true,
         big_flood.substr(0, 500 + message.size())},
        {"the same, the message scrolled back to after it", U"", big_flood, false, big_flood.substr(0, 500 + message.size())},
        {"text met later but no longer shown gives way first", older, fitting_flood, true, older},
        {"the same, the message scrolled back to after it", older, fitting_flood, false, older},
    };
    for (const ScreenCase& c : cases) {
        GlyphDemand demand;
        DrawnScreen screen(demand);
        for (const char32_t m : message) demand.note(m, GlyphUse::body);
        screen.frame(message);
        for (const char32_t g : c.gone) demand.note(g, GlyphUse::body);
        screen.frame(message + c.gone);
        for (const char32_t f : c.flood) demand.note(f, GlyphUse::body);
        if (!c.shown_through) {
            ASSERT_TRUE(screen.settle(U"")) << c.name;
        }
        ASSERT_TRUE(screen.settle(message)) << c.name;
        for (const char32_t m : message) EXPECT_TRUE(screen.has(m)) << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(m);
        for (const char32_t w : c.went) EXPECT_FALSE(screen.has(w)) << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(w);
        EXPECT_TRUE(screen.has(c.flood.back())) << c.name;
        const int builds = screen.builds();
        for (int frame = 0; frame < 5; ++frame) screen.frame(message);
        EXPECT_EQ(screen.builds(), builds) << c.name << ": settled";
    }
}

// A screen that alone holds more characters than the budget keeps what fits and shows the rest as the
// replacement glyph, instead of each pushing out another shown one and building the atlas again and
// again.
TEST(GlyphDemand, AScreenFullerThanTheBudgetSettles) {
    GlyphDemand demand;
    DrawnScreen screen(demand);
    const std::u32string shown = characters_from(0x4E00, GlyphDemand::max_extra_characters + 500);
    for (const char32_t c : shown) demand.note(c, GlyphUse::body);
    ASSERT_TRUE(screen.settle(shown));
    const int builds = screen.builds();
    for (int frame = 0; frame < 5; ++frame) screen.frame(shown);
    EXPECT_EQ(screen.builds(), builds);
    const auto drawn = std::count_if(shown.begin(), shown.end(), [&](char32_t c) { return screen.has(c); });
    EXPECT_EQ(static_cast<std::size_t>(drawn), GlyphDemand::max_extra_characters);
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

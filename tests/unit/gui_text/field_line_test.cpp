// A line of a text field as drawn and where its caret stands, headless in ImGui's built-in font: it
// has no Hebrew or Arabic, so every character takes the replacement glyph's seven pixels and places are
// counted in characters. The glyphs drawn are those the message list draws for the same line (see
// bidi_text_test.cpp), the caret before each character stands by that character where it is drawn.
#include "gui/text/field_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/text/presentation_slots.hpp"
#include "headless_text_frame.hpp"

namespace kestrion::gui {
namespace {

class FieldLineTest : public HeadlessTextFrame {};

TEST_F(FieldLineTest, GlyphsInDisplayOrderAndCaretsByTheirCharacters) {
    const char32_t heart_slot = *presentation_slot(U'\u2764', emoji_presentation_selector);
    struct Case {
        const char* what;
        const char* line;
        std::u32string shown;
        std::vector<float> carets;   // before each character and after the last, in characters from the left
    };
    const Case cases[] = {
        {"Latin", "abc", U"abc", {0, 1, 2, 3}},
        {"Hebrew reads from the right", "\u05D0\u05D1\u05D2", U"\u05D2\u05D1\u05D0", {3, 2, 1, 0}},
        {"a Hebrew word after Latin ones", "ab \u05D0\u05D1", U"ab \u05D1\u05D0", {0, 1, 2, 5, 4, 3}},
        {"Arabic joined, as the message list joins it", "\u0628\u0644\u062F", U"\uFEAA\uFEE0\uFE91", {3, 2, 1, 0}},
        {"lam and alef as their ligature, drawn once", "\u0644\u0627", U"\uFEFB", {1, 1, 0}},
        {"brackets face their words", "(\u05D0)", U"(\u05D0)", {3, 2, 1, 0}},
        {"a character and the selector of its form are one glyph", "\u2764\uFE0F", std::u32string(1, heart_slot), {0, 1, 1}},
        {"a mark sits on its letter", "e\u0301", U"e\u0301", {0, 1, 1}},
        {"an override is a mark, and turns nothing", "a\u202Eb", U"a\u2039RLO\u203Ab", {0, 1, 6, 7}},
    };
    ImGui::NewFrame();
    for (const auto& c : cases) {
        const FieldLine line(c.line);
        EXPECT_EQ(line.shown(), c.shown) << c.what;
        ASSERT_EQ(line.characters() + 1, c.carets.size()) << c.what;
        for (std::size_t place = 0; place < c.carets.size(); ++place)
            EXPECT_EQ(line.caret_x(place), c.carets[place] * built_in_character_width) << c.what << ", place " << place;
    }
    ImGui::EndFrame();
}

TEST_F(FieldLineTest, AClickAndASelectionFollowWhatIsDrawn) {
    ImGui::NewFrame();
    const FieldLine line("ab \u05D0\u05D1");   // drawn "ab בא"
    const float width = built_in_character_width;
    // A click by the right edge of א, drawn last, puts the caret before it.
    EXPECT_EQ(line.place_at(4.9f * width), 3u);
    EXPECT_EQ(line.place_at(0.2f * width), 0u);
    EXPECT_EQ(line.place_at(3.1f * width), 5u) << "after ב, the last character";
    // Selected: the Hebrew word, drawn as one stretch; "b" and the space, another.
    using Spans = std::vector<std::pair<float, float>>;
    EXPECT_EQ(line.spans(3, 5), (Spans{{3 * width, 5 * width}}));
    EXPECT_EQ(line.spans(1, 4), (Spans{{1 * width, 3 * width}, {4 * width, 5 * width}}));
    EXPECT_EQ(line.width(), 5 * width);
    ImGui::EndFrame();
}

}  // namespace
}  // namespace kestrion::gui

// "Character + selector" read as the toolkit is to draw it, checked against the Unicode data (ICU's
// Emoji and Emoji_Presentation properties).
#include "gui/text/presentation_slots.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace kestrion::gui {
namespace {

constexpr char32_t replacement = 0xFFFD;

TEST(PresentationSlots, ASelectorGivesTheFormItAsksForAsOneCharacter) {
    struct ShownCase {
        const char* name;
        std::string text;
        char32_t base;              // the character whose slot is expected, or 0: `code_point` as it is
        char32_t code_point;
        // The byte offset where reading goes on. The heart and its selector take 3 bytes each, so
        // 6 leaves the "!"; a selector that asks for the character's own form is not consumed, and
        // the heart alone gives 3.
        std::size_t next;
        bool colour;
    };
    const ShownCase cases[] = {
        {"a heart asks for colour", "❤️!", 0x2764, 0, 6, true},
        {"a heart asks for text, its own form", "❤︎", 0, 0x2764, 3, false},
        {"a face asks for colour, its own form", "😀️", 0, U'😀', 4, false},
        {"a face asks for text", "😀︎", U'😀', 0, 7, false},
        {"a keycap's digit asks for colour", "1️⃣", U'1', 0, 4, true},
        {"a letter has no other form", "a️", 0, U'a', 1, false},
        {"a selector alone", "️", 0, 0xFE0F, 3, false},
        {"a text's own character among the slots", "\uE000", 0, replacement, 3, false},
        {"the first code point past the slots", "\uE800", 0, 0xE800, 3, false},
        {"invalid bytes", "\xFF", 0, replacement, 1, false},
    };
    for (const ShownCase& c : cases) {
        const ShownCharacter shown = shown_character_at(c.text, 0);
        EXPECT_EQ(shown.next, c.next) << c.name;
        // Rows without a base expect a plain code point, so there is no slot to look into and
        // their colour value is not checked.
        if (c.base == 0) {
            EXPECT_EQ(shown.code_point, c.code_point) << c.name;
            continue;
        }
        const auto form = slot_form(shown.code_point);
        ASSERT_TRUE(form) << c.name;
        EXPECT_EQ(form->base, c.base) << c.name;
        EXPECT_EQ(form->colour, c.colour) << c.name;
    }
}

// Every character with an emoji form has one slot, reached by the one selector that changes its form.
TEST(PresentationSlots, EveryEmojiCharacterHasOneSlotForItsOtherForm) {
    std::size_t slotted = 0;
    // Covers the first two Unicode planes, both selectors for each code point.
    for (char32_t c = 0; c < 0x20000; ++c) {
        const auto code = static_cast<UChar32>(c);
        const auto as_colour = presentation_slot(c, 0xFE0F);
        const auto as_text = presentation_slot(c, 0xFE0E);
        if (!u_hasBinaryProperty(code, UCHAR_EMOJI)) {
            EXPECT_FALSE(as_colour || as_text) << std::hex << static_cast<std::uint32_t>(c);
            continue;
        }
        // A character that is in colour by default has its slot under the text selector, and any
        // other emoji character under the colour one: U+1F600 with U+FE0E, U+2764 with U+FE0F.
        const bool colour_alone = u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION);
        const auto slot = colour_alone ? as_text : as_colour;
        ASSERT_TRUE(slot) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_FALSE(colour_alone ? as_colour : as_text) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_TRUE(in_presentation_slots(*slot));
        // Reading the slot back must give the same character, which also proves that no two
        // characters share a slot.
        EXPECT_EQ(slot_form(*slot)->base, c);
        EXPECT_EQ(slot_form(*slot)->colour, !colour_alone);
        ++slotted;
    }
    // Keeps the loop from passing with few or no emoji characters found in the Unicode data.
    EXPECT_GT(slotted, 1000u);
}

TEST(PresentationSlots, TextsAreRewrittenOnlyWhereSomethingChanges) {
    const std::string heart_slot = [] {
        const char32_t slot = *presentation_slot(0x2764, 0xFE0F);
        // Encodes the slot by hand as three UTF-8 bytes, which holds for code points from U+0800
        // to U+FFFF; U+E000, for example, becomes EE 80 80.
        return std::string{static_cast<char>(0xE0 | (slot >> 12)), static_cast<char>(0x80 | ((slot >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (slot & 0x3F))};
    }();
    // The second heart asks for its own form, so it stays as it was, selector included.
    EXPECT_EQ(with_presentation_slots("I ❤️ you ❤︎"), "I " + heart_slot + " you ❤︎");
    // A text's own character from the slot range is replaced, or it would be drawn as some emoji.
    EXPECT_EQ(with_presentation_slots("\uE000x"), "\uFFFDx");

    struct NeedCase {
        const char* text;
        bool needed;
    };
    // A true answer means only that the text must be looked at: "❤︎" needs it, though the
    // rewriting above leaves it unchanged. U+E7FF is the last code point of the slot range.
    const NeedCase cases[] = {
        {"plain text, 日本語", false}, {"❤️", true}, {"❤︎", true}, {"\uE7FF", true},
        {"\uE800", false}, {"\uFEFF", false},   // EF BB BF: a selector's first byte, not a selector
    };
    for (const NeedCase& c : cases) EXPECT_EQ(needs_presentation_slots(c.text), c.needed) << c.text;
}

}  // namespace
}  // namespace kestrion::gui

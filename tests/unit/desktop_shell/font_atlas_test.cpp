// The atlas as the desktop builds it from the Debian fonts (scripts/setup installs them): characters met
// later enter it by their script's font (the fixed ones, or one fontconfig finds), emoji in colour at
// the text's size.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/shell/fonts.hpp"
#include "gui/text/combining_marks.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

class FontAtlasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files = new FontFiles(open_font_files());
        ASSERT_TRUE(files->sans && files->mono && files->cjk && files->emoji) << "the Debian fonts are installed";
        GlyphRequest extra;
        extra.every_style = {0x200D, U'你', U'😀', 0xFE0F, U'🇩', 0x10FFFD};
        extra.body_only = {U'한', U'🎉'};
        built = new BuiltFonts(build_fonts(*files, extra));
    }
    static void TearDownTestSuite() {
        delete built;
        delete files;
    }

    static const ImFontGlyph* glyph(const ImFont* font, char32_t c) {
        return const_cast<ImFont*>(font)->FindGlyphNoFallback(static_cast<ImWchar>(c));
    }

    static FontFiles* files;
    static BuiltFonts* built;
};

FontFiles* FontAtlasTest::files = nullptr;
BuiltFonts* FontAtlasTest::built = nullptr;

TEST_F(FontAtlasTest, EveryStyleDrawsWhatItWasAskedFor) {
    const ViewFonts& fonts = built->fonts;
    for (const ImFont* font : {fonts.body, fonts.heading, fonts.button, fonts.small, fonts.mono}) {
        ASSERT_NE(font, nullptr);
        for (const char32_t c : {U'A', U'Ω', U'你', U'😀', U'🇩'}) EXPECT_NE(glyph(font, c), nullptr) << std::hex << static_cast<std::uint32_t>(c);
        // A private-use character no font has is left to the replacement glyph.
        EXPECT_EQ(glyph(font, 0x10FFFD), nullptr);
    }
    EXPECT_NE(glyph(fonts.body, U'한'), nullptr);
    EXPECT_NE(glyph(fonts.body, U'🎉'), nullptr);
    EXPECT_EQ(glyph(fonts.heading, U'한'), nullptr) << "message characters stay in the body style";
}

TEST_F(FontAtlasTest, EmojiAreColouredAndSizedToTheText) {
    EXPECT_TRUE(built->atlas->TexPixelsUseColors);
    for (const ImFont* font : {built->fonts.body, built->fonts.heading}) {
        const ImFontGlyph* emoji = glyph(font, U'😀');
        ASSERT_NE(emoji, nullptr);
        EXPECT_TRUE(emoji->Colored);
        EXPECT_LE(emoji->Y1 - emoji->Y0, font->FontSize);
        EXPECT_GE(emoji->Y1 - emoji->Y0, font->FontSize - 4);
        EXPECT_FALSE(glyph(font, U'你')->Colored);
    }
}

TEST_F(FontAtlasTest, JoinersAndSelectorsTakeNoRoom) {
    for (const char32_t c : {char32_t{0x200D}, char32_t{0xFE0F}}) {
        const ImFontGlyph* invisible = glyph(built->fonts.body, c);
        ASSERT_NE(invisible, nullptr) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(invisible->AdvanceX, 0.0F) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_FALSE(invisible->Visible) << std::hex << static_cast<std::uint32_t>(c);
    }
}

// Marks from every kind of face (the fixed ones, and fallback faces for Thai and Devanagari) sit on the
// character before them: the toolkit's own text calls then place them where the measuring helpers do.
TEST(FontAtlas, CombiningMarksTakeNoRoom) {
    const FontFiles files = open_font_files();
    GlyphRequest extra;
    extra.every_style = {0x0941, 0x0E31, 0x1AB0, 0x1DC0, 0x20D7, 0xFE20};
    const BuiltFonts built = build_fonts(files, extra);
    std::size_t marks = 0;
    for (const ImFont* font : built.atlas->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (!is_combining_mark(glyph.Codepoint)) continue;
            ++marks;
            EXPECT_EQ(glyph.AdvanceX, 0.0F) << std::hex << glyph.Codepoint;
        }
    }
    EXPECT_GT(marks, extra.every_style.size()) << "the built-in ranges hold marks too";
}

// Texts made to defeat the fonts, through the glyph demand with the real faces' coverage into a real
// atlas: each text met after the hostile one is drawn whole, emoji in the form asked for.
TEST(FontAtlas, HostileTextsStillDrawWhatFollowsThem) {
    struct HostileCase {
        const char* name;
        std::u32string hostile;      // met first
        std::string text;            // then this: every character drawn
        std::u32string colour;       // drawn from the colour emoji (as shown: slots for selector pairs)
        std::u32string plain;        // drawn from a text face
    };
    std::u32string undrawable;       // private use, and a plane no installed font covers
    for (char32_t c = 0xF0000; c < 0xF0000 + 6250; ++c) undrawable += c;
    for (char32_t c = 0x30000; c < 0x30000 + 6250; ++c) undrawable += c;
    std::u32string drawable;         // more CJK ideographs than the budget holds
    for (char32_t c = 0x4E00; c < 0x4E00 + GlyphDemand::max_extra_characters + 500; ++c) drawable += c;
    const std::string later = "日本語のテキスト 한국어 😀🎉 新しい Привет";
    const char32_t heart_in_colour = *presentation_slot(0x2764, 0xFE0F);
    const char32_t face_as_text = *presentation_slot(U'😀', 0xFE0E);
    const HostileCase cases[] = {
        {"the budget filled with characters no face has", undrawable, later, U"😀🎉", U"日한新П"},
        {"the budget filled with drawable characters", drawable, later, U"😀🎉", U"日한新П"},
        {"Devanagari from a face fontconfig finds", U"", "नमस्ते दुनिया", U"", U"नमस्तेदुनिया"},
        {"a heart asking for colour, alone and joined", U"", "❤️ ❤️‍🔥", std::u32string{heart_in_colour, U'🔥'}, U""},
        {"characters asking for text", U"", "❤︎ 😀︎ ❤", U"", std::u32string{0x2764, face_as_text}},
    };
    const FontFiles files = open_font_files();
    const FontCoverage coverage(files);
    for (const HostileCase& c : cases) {
        GlyphDemand demand([&](char32_t character) { return coverage.has(character); });
        add_built_in_ranges(demand);
        for (const char32_t h : c.hostile) demand.note(h, GlyphUse::body);
        demand.note(c.text, GlyphUse::body);
        const BuiltFonts built = build_fonts(files, demand.take_request());
        ImFont* body = built.fonts.body;
        for (std::size_t at = 0; at < c.text.size();) {
            const ShownCharacter shown = shown_character_at(c.text, at);
            at = shown.next;
            if (shown.code_point == U' ') continue;
            EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(shown.code_point)), nullptr)
                << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(shown.code_point);
        }
        for (const char32_t colour : c.colour) {
            const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(colour));
            ASSERT_NE(glyph, nullptr) << c.name;
            EXPECT_TRUE(glyph->Colored) << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(colour);
        }
        for (const char32_t plain : c.plain) {
            const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(plain));
            ASSERT_NE(glyph, nullptr) << c.name;
            EXPECT_FALSE(glyph->Colored) << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(plain);
        }
    }
}

TEST(FontAtlas, WithoutExtraCharactersStaysOneBytePerPixel) {
    const FontFiles files = open_font_files();
    const BuiltFonts built = build_fonts(files, {});
    EXPECT_FALSE(built.atlas->TexPixelsUseColors);
    EXPECT_EQ(built.atlas->TexPixelsRGBA32, nullptr);
    EXPECT_NE(built.fonts.mono, built.fonts.body);
}

}  // namespace
}  // namespace kestrion::gui

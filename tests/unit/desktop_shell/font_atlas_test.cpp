// The atlas as the desktop builds it from the Debian fonts (scripts/setup installs them): characters met
// later enter it by their script's font, emoji in colour at the text's size.
#include <cstdint>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/text/font_files.hpp"
#include "gui/shell/fonts.hpp"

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

TEST(FontAtlas, WithoutExtraCharactersStaysOneBytePerPixel) {
    const FontFiles files = open_font_files();
    const BuiltFonts built = build_fonts(files, {});
    EXPECT_FALSE(built.atlas->TexPixelsUseColors);
    EXPECT_EQ(built.atlas->TexPixelsRGBA32, nullptr);
    EXPECT_NE(built.fonts.mono, built.fonts.body);
}

}  // namespace
}  // namespace kestrion::gui

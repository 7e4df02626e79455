// Glyphs rendered one by one for characters met after an atlas's build, and put into that atlas's empty
// room: each is the glyph the next build makes of it (placed, sized and spaced alike, its width known
// before it is rendered), those that find no room wait for the build and those that need colour for the
// atlas's copy in colour, keeping their room in the line meanwhile; what an atlas lacks otherwise draws
// as a blank of the replacement glyph's width, and what a build found no face for as the replacement
// glyph.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/shell/atlas_patches.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/glyph_rasteriser.hpp"
#include "gui/text/drawn_characters.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/presentation_slots.hpp"
#include "patched_atlas.hpp"

namespace kestrion::gui {
namespace {

// An atlas as the window draws with it, its picture gone up.
struct DrawnAtlas {
    explicit DrawnAtlas(const FontFiles& files, const GlyphRequest& extra = {}) : built(build_fonts(files, extra)) {
        built.atlas->ClearTexData();
        patches.start_over(built, picture);
    }
    BuiltFonts built;
    PictureWrites picture;
    AtlasPatches patches;
};

class GlyphPatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { files = new FontFiles(open_font_files()); }
    static void TearDownTestSuite() { delete files; }
    static FontFiles* files;
};

FontFiles* GlyphPatchTest::files = nullptr;

TEST_F(GlyphPatchTest, ARenderedGlyphIsTheOneABuildMakes) {
    struct Case {
        const char* what;
        char32_t character;
    };
    const Case cases[] = {
        {"an ideograph from the CJK face, scaled", U'龘'},
        {"kana", U'ゐ'},
        {"Latin the built-in ranges leave out", U'ꝏ'},
        {"Thai from a face fontconfig finds", U'ก'},
        {"a combining mark outside the built-in ranges, drawn back over its base", 0x1AB0},
        {"a format character, which takes no room", 0x2061},
    };
    std::vector<char32_t> characters;
    for (const auto& c : cases) characters.push_back(c.character);
    GlyphRequest request;
    request.every_style = characters;
    std::sort(request.every_style.begin(), request.every_style.end());
    const BuiltFonts built = build_fonts(*files, request);
    GlyphRasteriser rasteriser(*files);
    for (const auto& c : cases) {
        for (const FontStyle style : every_font_style) {
            const ImFontGlyph* expected = glyph_of(font_of(built.fonts, style), c.character);
            const auto rendered = rasteriser.glyph(c.character, style);
            ASSERT_NE(expected, nullptr) << c.what;
            ASSERT_TRUE(rendered.has_value()) << c.what;
            const int style_number = static_cast<int>(style);
            EXPECT_FLOAT_EQ(rendered->advance, expected->AdvanceX) << c.what << ", style " << style_number;
            EXPECT_FLOAT_EQ(rendered->x0, expected->X0) << c.what << ", style " << style_number;
            EXPECT_FLOAT_EQ(rendered->y0, expected->Y0) << c.what << ", style " << style_number;
            EXPECT_FLOAT_EQ(rendered->x0 + static_cast<float>(rendered->width), expected->X1) << c.what;
            EXPECT_FLOAT_EQ(rendered->y0 + static_cast<float>(rendered->height), expected->Y1) << c.what;
        }
    }
}

// The width a character takes before its glyph is rendered is the width of that glyph, read from the
// faces' metrics alone (an emoji's from its bitmap's, without decoding it).
TEST_F(GlyphPatchTest, TheAdvanceFromTheMetricsIsTheRenderedGlyphs) {
    const char32_t heart_in_colour = *presentation_slot(U'❤', emoji_presentation_selector);
    const char32_t watch_as_text = *presentation_slot(U'⌚', text_presentation_selector);
    const char32_t cases[] = {U'龘', U'ゐ', U'ꝏ', 0x1AB0, 0x2061, U'🦩', U'🇩', 0x1F3FD, heart_in_colour, watch_as_text};
    GlyphRasteriser rasteriser(*files);
    for (const char32_t c : cases) {
        for (const FontStyle style : every_font_style) {
            const auto rendered = rasteriser.glyph(c, style);
            const auto advance = rasteriser.advance(c, style);
            ASSERT_TRUE(rendered.has_value()) << std::hex << static_cast<std::uint32_t>(c);
            ASSERT_TRUE(advance.has_value()) << std::hex << static_cast<std::uint32_t>(c);
            EXPECT_FLOAT_EQ(*advance, rendered->advance)
                << std::hex << static_cast<std::uint32_t>(c) << ", style " << static_cast<int>(style);
        }
    }
    EXPECT_FALSE(rasteriser.advance(0x10FFFD, FontStyle::body)) << "what no face has takes no room of its own";
}

TEST_F(GlyphPatchTest, AnEmojiIsRenderedInColourAtTheTextsSize) {
    GlyphRequest request;
    request.every_style = {U'🦩'};
    const BuiltFonts built = build_fonts(*files, request);
    GlyphRasteriser rasteriser(*files);
    const ImFontGlyph* expected = glyph_of(built.fonts.body, U'🦩');
    const auto rendered = rasteriser.glyph(U'🦩', FontStyle::body);
    ASSERT_NE(expected, nullptr);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_TRUE(rendered->colour);
    EXPECT_EQ(rendered->pixels.size(), static_cast<std::size_t>(rendered->width * rendered->height));
    EXPECT_FLOAT_EQ(rendered->advance, expected->AdvanceX);
    EXPECT_FLOAT_EQ(rendered->y0, expected->Y0);
    EXPECT_FLOAT_EQ(rendered->y0 + static_cast<float>(rendered->height), expected->Y1);
}

TEST_F(GlyphPatchTest, NothingIsRenderedForWhatNoFaceHas) {
    GlyphRasteriser rasteriser(*files);
    EXPECT_FALSE(rasteriser.glyph(0x10FFFD, FontStyle::body)) << "a private-use character";
    EXPECT_FALSE(rasteriser.glyph(presentation_slot_end - 1, FontStyle::body)) << "a slot no character took";
}

TEST_F(GlyphPatchTest, ASlotIsRenderedInTheFormItsSelectorAsksFor) {
    struct Case {
        const char* what;
        char32_t base;
        char32_t selector;
        bool colour;
    };
    const Case cases[] = {
        {"a heart asking for colour", U'❤', emoji_presentation_selector, true},
        {"a watch asking for text", U'⌚', text_presentation_selector, false},
        {"a white flag asking for colour", U'🏳', emoji_presentation_selector, true},
    };
    GlyphRasteriser rasteriser(*files);
    for (const auto& c : cases) {
        const auto slot = presentation_slot(c.base, c.selector);
        ASSERT_TRUE(slot.has_value()) << c.what;
        GlyphRequest request;
        request.every_style = {*slot};
        const BuiltFonts built = build_fonts(*files, request);
        const auto rendered = rasteriser.glyph(*slot, FontStyle::body);
        const ImFontGlyph* expected = glyph_of(built.fonts.body, *slot);
        ASSERT_TRUE(rendered.has_value()) << c.what;
        ASSERT_NE(expected, nullptr) << c.what;
        EXPECT_EQ(rendered->character, *slot) << c.what;
        EXPECT_EQ(rendered->colour, c.colour) << c.what;
        EXPECT_EQ(static_cast<bool>(expected->Colored), c.colour) << c.what;
        EXPECT_FLOAT_EQ(rendered->advance, expected->AdvanceX) << c.what;
    }
}

TEST_F(GlyphPatchTest, AddedGlyphsDrawFromTheAtlassEmptyRoom) {
    DrawnAtlas atlas(*files);
    GlyphRasteriser rasteriser(*files);
    const PatchArea area = atlas.built.patch_area;
    ASSERT_GT(area.width, 0);
    ASSERT_EQ(glyph_of(atlas.built.fonts.body, U'龘'), nullptr);
    std::vector<LooseGlyph> glyphs;
    for (const char32_t c : {U'龘', U'鬱', U'ꝏ'}) glyphs.push_back(*rasteriser.glyph(c, FontStyle::body));
    EXPECT_TRUE(atlas.patches.add(glyphs).empty());

    const ImFontAtlas& fonts = *atlas.built.atlas;
    for (const LooseGlyph& added : glyphs) {
        const ImFontGlyph* found = glyph_of(atlas.built.fonts.body, added.character);
        ASSERT_NE(found, nullptr);
        EXPECT_FLOAT_EQ(found->AdvanceX, added.advance);
        EXPECT_TRUE(found->Visible);
        // Inside the room, and apart from each other.
        EXPECT_GE(found->U0 / fonts.TexUvScale.x, static_cast<float>(area.x) - 0.01F);
        EXPECT_LE(found->U1 / fonts.TexUvScale.x, static_cast<float>(area.x + area.width) + 0.01F);
        EXPECT_GE(found->V0 / fonts.TexUvScale.y, static_cast<float>(area.y) - 0.01F);
        EXPECT_LE(found->V1 / fonts.TexUvScale.y, static_cast<float>(area.y + area.height) + 0.01F);
    }
    // Written inside the room, none over another.
    const auto& boxes = atlas.picture.boxes;
    ASSERT_EQ(boxes.size(), glyphs.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].x0, area.x);
        EXPECT_LE(boxes[i].x1, area.x + area.width);
        EXPECT_GE(boxes[i].y0, area.y);
        EXPECT_LE(boxes[i].y1, area.y + area.height);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(boxes[i].x0 >= boxes[j].x1 || boxes[j].x0 >= boxes[i].x1 || boxes[i].y0 >= boxes[j].y1 ||
                        boxes[j].y0 >= boxes[i].y1)
                << i << " over " << j;
    }
    // The other styles were not asked for.
    EXPECT_EQ(glyph_of(atlas.built.fonts.heading, U'龘'), nullptr);
}

TEST_F(GlyphPatchTest, WhatFindsNoPlaceWaitsForTheBuildWithTheRoomOfItsWidth) {
    DrawnAtlas atlas(*files);
    GlyphRasteriser rasteriser(*files);
    // More ideographs than the room holds: the first go in, the rest wait.
    std::vector<LooseGlyph> many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c)
        if (auto rendered = rasteriser.glyph(c, FontStyle::heading)) many.push_back(std::move(*rendered));
    const auto waiting = atlas.patches.add(many);
    ASSERT_FALSE(waiting.empty());
    EXPECT_LT(waiting.size(), many.size());
    EXPECT_NE(glyph_of(atlas.built.fonts.heading, many.front().character), nullptr);
    // One that waits keeps its room in the line: no pixels, its own width.
    const ImFontGlyph* kept = glyph_of(atlas.built.fonts.heading, waiting.back());
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(awaits_pixels(*kept));
    EXPECT_FALSE(kept->Visible);
    EXPECT_FLOAT_EQ(kept->AdvanceX, many.back().advance);
    for (const auto& box : atlas.picture.boxes) {
        EXPECT_LE(box.x1, atlas.built.patch_area.x + atlas.built.patch_area.width);
        EXPECT_LE(box.y1, atlas.built.patch_area.y + atlas.built.patch_area.height);
    }
}

TEST_F(GlyphPatchTest, OthersCharactersLeaveRoomForWhatTheUserTypes) {
    DrawnAtlas atlas(*files);
    GlyphRasteriser rasteriser(*files);
    std::vector<LooseGlyph> stream;
    for (char32_t c = 0x4E00; c < 0x4E00 + 2000; ++c)
        if (auto rendered = rasteriser.glyph(c, FontStyle::body)) stream.push_back(std::move(*rendered));
    ASSERT_FALSE(atlas.patches.add(stream).empty()) << "the stream fills the room others may use";
    auto typed = *rasteriser.glyph(U'龘', FontStyle::body);
    typed.typed = true;
    EXPECT_TRUE(atlas.patches.add({typed}).empty());
    EXPECT_NE(glyph_of(atlas.built.fonts.body, U'龘'), nullptr);
    // And the room kept is not taken by others' characters.
    auto from_others = *rasteriser.glyph(U'鬱', FontStyle::body);
    EXPECT_EQ(atlas.patches.add({from_others}), std::vector<char32_t>{U'鬱'});
}

// An atlas of one byte a pixel holds no colour: an emoji does not wait for a build but for the picture
// to be copied into colour, and every glyph that comes meanwhile waits with it (one written into the
// old picture would be missing from the copy), each keeping its room in the line.
TEST_F(GlyphPatchTest, AnEmojiForAnAtlasWithoutColourWaitsForItsCopyInColour) {
    DrawnAtlas atlas(*files);
    GlyphRasteriser rasteriser(*files);
    const LooseGlyph emoji = *rasteriser.glyph(U'🦩', FontStyle::body);
    const LooseGlyph ideograph = *rasteriser.glyph(U'龘', FontStyle::body);
    EXPECT_TRUE(atlas.patches.add({emoji}).empty()) << "not left to a build";
    EXPECT_TRUE(atlas.patches.wants_colour());
    EXPECT_TRUE(atlas.patches.add({ideograph}).empty());
    EXPECT_TRUE(atlas.picture.boxes.empty()) << "nothing written into the picture being copied";
    for (const LooseGlyph* each : {&emoji, &ideograph}) {
        const ImFontGlyph* kept = glyph_of(atlas.built.fonts.body, each->character);
        ASSERT_NE(kept, nullptr);
        EXPECT_TRUE(awaits_pixels(*kept));
        EXPECT_FLOAT_EQ(kept->AdvanceX, each->advance);
    }

    PictureWrites coloured;
    coloured.colour = true;
    atlas.patches.recoloured(coloured);
    EXPECT_FALSE(atlas.patches.wants_colour());
    EXPECT_EQ(coloured.boxes.size(), 2u);
    EXPECT_TRUE(glyph_of(atlas.built.fonts.body, U'🦩')->Colored);
    EXPECT_TRUE(glyph_of(atlas.built.fonts.body, U'🦩')->Visible);
    EXPECT_TRUE(glyph_of(atlas.built.fonts.body, U'龘')->Visible);
}

// What the user types keeps its room in the line from the frame that first draws it: a blank of the
// width its glyph will have, which the glyph fills in place (the font's glyphs, and so every line
// measured with them, stay as they are); a new atlas that lacks it keeps the room too.
TEST_F(GlyphPatchTest, AKeptRoomIsTheGlyphsWidthAndTheGlyphFillsIt) {
    GlyphRasteriser rasteriser(*files);
    DrawnAtlas atlas(*files);
    atlas.picture.colour = true;
    std::vector<GlyphAdvance> advances;
    for (const char32_t c : {U'🦩', U'龘'})
        for (const FontStyle style : every_font_style) advances.push_back({c, style, *rasteriser.advance(c, style)});
    atlas.patches.reserve(advances);
    for (const GlyphAdvance& each : advances) {
        ImFont* font = font_of(atlas.built.fonts, each.style);
        ASSERT_NE(glyph_of(font, each.character), nullptr);
        EXPECT_TRUE(awaits_pixels(*glyph_of(font, each.character)));
        EXPECT_FLOAT_EQ(font->GetCharAdvance(static_cast<ImWchar>(each.character)),
                        rasteriser.glyph(each.character, each.style)->advance);
    }
    const int glyphs_before = atlas.built.fonts.body->Glyphs.Size;
    EXPECT_TRUE(atlas.patches.add({*rasteriser.glyph(U'🦩', FontStyle::body)}).empty());
    EXPECT_EQ(atlas.built.fonts.body->Glyphs.Size, glyphs_before) << "filled in place";
    EXPECT_TRUE(glyph_of(atlas.built.fonts.body, U'🦩')->Visible);
    EXPECT_FALSE(awaits_pixels(*glyph_of(atlas.built.fonts.body, U'🦩')));

    DrawnAtlas next(*files);
    atlas.patches.start_over(next.built, next.picture);
    EXPECT_TRUE(awaits_pixels(*glyph_of(next.built.fonts.heading, U'龘'))) << "still on its way";
}

TEST_F(GlyphPatchTest, AColourAtlasTakesEmojiAndTextAlike) {
    DrawnAtlas atlas(*files);
    atlas.picture.colour = true;
    GlyphRasteriser rasteriser(*files);
    EXPECT_TRUE(atlas.patches.add({*rasteriser.glyph(U'🦩', FontStyle::body), *rasteriser.glyph(U'龘', FontStyle::body)})
                    .empty());
    EXPECT_TRUE(glyph_of(atlas.built.fonts.body, U'🦩')->Colored);
    EXPECT_FALSE(glyph_of(atlas.built.fonts.body, U'龘')->Colored);
}

TEST_F(GlyphPatchTest, ANewAtlasTakesTheAddedGlyphsItLacks) {
    GlyphRasteriser rasteriser(*files);
    DrawnAtlas first(*files);
    first.patches.add({*rasteriser.glyph(U'龘', FontStyle::body), *rasteriser.glyph(U'鬱', FontStyle::body)});
    // The next atlas was built with one of them only (the other was met after its build began).
    GlyphRequest request;
    request.body_only = {U'鬱'};
    DrawnAtlas second(*files, request);
    second.picture.boxes.clear();
    const ImFontGlyph* built_one = glyph_of(second.built.fonts.body, U'鬱');
    ASSERT_NE(built_one, nullptr);
    const ImFontGlyph built_copy = *built_one;
    first.patches.start_over(second.built, second.picture);
    EXPECT_NE(glyph_of(second.built.fonts.body, U'龘'), nullptr);
    EXPECT_EQ(second.picture.boxes.size(), 1u) << "only the glyph it lacked is written";
    // The built glyph stays as the build made it.
    EXPECT_FLOAT_EQ(glyph_of(second.built.fonts.body, U'鬱')->U0, built_copy.U0);
}

TEST_F(GlyphPatchTest, ACharacterWithoutAGlyphDrawsAsABlankOfTheReplacementGlyphsWidth) {
    DrawnAtlas atlas(*files);
    for (const FontStyle style : every_font_style) {
        ImFont* font = font_of(atlas.built.fonts, style);
        const ImFontGlyph* replacement = glyph_of(font, 0xFFFD);
        ASSERT_NE(replacement, nullptr);
        const ImFontGlyph* drawn = font->FindGlyph(static_cast<ImWchar>(U'龘'));
        ASSERT_NE(drawn, nullptr);
        EXPECT_FALSE(drawn->Visible);
        EXPECT_FLOAT_EQ(drawn->AdvanceX, replacement->AdvanceX);
        EXPECT_FLOAT_EQ(font->GetCharAdvance(static_cast<ImWchar>(U'龘')), replacement->AdvanceX);
        // The replacement character itself still draws as itself.
        EXPECT_TRUE(font->FindGlyph(0xFFFD)->Visible);
    }
}

TEST_F(GlyphPatchTest, ACharacterABuildFoundNoFaceForDrawsAsTheReplacementGlyph) {
    GlyphRequest request;
    request.every_style = {0x10FFFD};  // private use: no face has it
    DrawnAtlas atlas(*files, request);
    for (const FontStyle style : every_font_style) {
        ImFont* font = font_of(atlas.built.fonts, style);
        const ImFontGlyph* drawn = glyph_of(font, 0x10FFFD);
        ASSERT_NE(drawn, nullptr) << "the build marks what it could not find";
        const ImFontGlyph* replacement = glyph_of(font, 0xFFFD);
        EXPECT_TRUE(drawn->Visible);
        EXPECT_FLOAT_EQ(drawn->U0, replacement->U0);
        EXPECT_FLOAT_EQ(drawn->V0, replacement->V0);
        EXPECT_FLOAT_EQ(drawn->AdvanceX, replacement->AdvanceX);
    }
}

}  // namespace
}  // namespace kestrion::gui

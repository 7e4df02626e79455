// The atlas as the desktop builds it from the Debian fonts (scripts/setup installs them): characters met
// later enter it by their script's font (the fixed ones, or one fontconfig finds), emoji in colour at
// the text's size.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/text/combining_marks.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/presentation_slots.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/visible_text.hpp"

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
        // A private-use character no font has draws as the replacement glyph.
        const ImFontGlyph* unknown = glyph(font, 0x10FFFD);
        ASSERT_NE(unknown, nullptr);
        EXPECT_FLOAT_EQ(unknown->U0, glyph(font, 0xFFFD)->U0);
        EXPECT_FLOAT_EQ(unknown->V0, glyph(font, 0xFFFD)->V0);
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
        add_built_in_ranges(demand, files);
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

// A flood of drawable characters, more than the budget, after a text that is still drawn, through the
// rebuilder and the drawing helpers as the window runs them (each build waited for; the throttle's time
// is the test's own): drawn through the flood, a message keeps its glyphs in every atlas swapped in;
// drawn again only after it, a name comes back; then no more builds are made.
TEST(FontAtlas, WhatIsOnTheScreenOutlastsAFlood) {
    constexpr int frame_bound = 20;
    const std::string text = "한국어 텍스트 ひらがな 😀🎉";
    constexpr char32_t flood_first = 0x4E00;
    constexpr char32_t flood_newest = flood_first + GlyphDemand::max_extra_characters + 499;
    std::string flood;
    for (char32_t c = flood_first; c <= flood_newest; ++c) {
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        flood.append(bytes, static_cast<std::size_t>(length));
    }
    struct FloodCase {
        const char* name;
        bool laid_out;        // as a message's text (the measuring steps) or as a name (the toolkit's calls)
        bool shown_through;   // on the screen as the flood comes, or only from a while after it
    };
    const FloodCase cases[] = {
        {"a message shown through the flood", true, true},
        {"a name shown again after it", false, false},
    };
    for (const FloodCase& c : cases) {
        RepaintClock repaint([] {});
        // The builds' real costs never hold one back here (the budget is tested on its own): on a slow
        // machine the frames would otherwise run out before the flood's characters are in.
        FontRebuilder fonts(repaint, BuildBudget(std::chrono::hours(1)));
        std::optional<RebuiltFonts> atlas = fonts.wait_for_build();
        ASSERT_TRUE(atlas) << c.name;
        ImGuiContext* context = ImGui::CreateContext(atlas->fonts.atlas.get());
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = {1040, 700};
        ImGui::GetIO().DeltaTime = 1.0F / 60;
        auto now = RepaintClock::Clock::now();
        int builds = 0;
        const auto frame = [&](bool shown) {
            now += FontRebuilder::time_between_builds;
            fonts.take_ready(now);
            if (auto built = fonts.wait_for_build(now)) {
                ImGui::GetIO().Fonts = built->fonts.atlas.get();
                atlas = std::move(built);
                ++builds;
            }
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({1040, 700});
            ImGui::Begin("##screen", nullptr, ImGuiWindowFlags_NoDecoration);
            if (shown && c.laid_out) draw_text_layout(text, remembered_text_layout(text, 600), {});
            if (shown && !c.laid_out) visible_text(text);
            ImGui::End();
            ImGui::Render();
        };
        const auto has = [&](char32_t character) {
            return atlas->fonts.fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(character)) != nullptr;
        };
        const auto drawn_whole = [&] {
            for (std::size_t at = 0; at < text.size();) {
                const ShownCharacter shown = shown_character_at(text, at);
                at = shown.next;
                if (shown.code_point != U' ' && !has(shown.code_point)) return false;
            }
            return true;
        };
        fonts.note(text, GlyphUse::body);
        // Single glyphs are not put in here: the characters wait for a build, which the frame after
        // the one that met them starts.
        frame(true);
        frame(true);
        ASSERT_TRUE(drawn_whole()) << c.name << ": before the flood";

        fonts.note(flood, GlyphUse::body);
        for (int away = 0; away < 3 && !c.shown_through; ++away) frame(false);
        bool never_missing = true;
        for (int frames = 0; frames < frame_bound && !(drawn_whole() && has(flood_newest)); ++frames) {
            frame(true);
            never_missing = never_missing && drawn_whole();
        }
        EXPECT_TRUE(drawn_whole()) << c.name;
        EXPECT_TRUE(has(flood_newest)) << c.name;
        if (c.shown_through) {
            EXPECT_TRUE(never_missing) << c.name;
        }
        const int settled = builds;
        for (int frame_after = 0; frame_after < 5; ++frame_after) frame(true);
        EXPECT_EQ(builds, settled) << c.name;
        EXPECT_TRUE(drawn_whole()) << c.name;
        ImGui::DestroyContext(context);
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

// Characters met after the atlas drawn with was built, through the rebuilder and the window's side of
// it as the frame loop runs them: between frames a finished atlas is drawn with from then on, the single
// glyphs rendered go into its room, an atlas that is to take colour is copied into colour, and the
// views tell what they draw that the atlas lacks. A frame is drawn when the rebuilder or its threads
// ask for one, as the loop waits; no test waits for a time.
// - What the user types keeps, from the moment it is typed, the width its glyph will have, in every
//   style, an emoji's as well: the text after it never moves when the glyph comes.
// - Of a page of new characters from others, those the screen draws are rendered first.
// - A stream of others' characters is drawn from the room until it runs short, and the build that
//   brings is swapped in with room for the stream to go on.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/shell/atlas_patches.hpp"
#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/glyph_rasteriser.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/text/drawn_characters.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/presentation_slots.hpp"
#include "patched_atlas.hpp"

namespace kestrion::gui {
namespace {

// Frames enough for anything here many times over: each is drawn for an event.
constexpr int most_frames = 2000;

std::string utf8_of(char32_t character) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, character);
    return std::string(bytes, static_cast<std::size_t>(length));
}

bool drawn_with_pixels(const ImFont* font, char32_t c) {
    const ImFontGlyph* glyph = glyph_of(font, c);
    return glyph != nullptr && !awaits_pixels(*glyph);
}

// The window's side: the atlas it draws with, its room, and its frames.
class PatchingWindow {
public:
    // The builds' real costs never hold one back here (the budget is tested on its own).
    PatchingWindow() : fonts_(repaint_, BuildBudget(std::chrono::hours(1))) {
        repaint_.start_waking();
        draw_with(std::move(fonts_.wait_for_build()->fonts));
        fonts_.draw_into(patches_);
    }
    ~PatchingWindow() { repaint_.close(); }

    FontRebuilder& fonts() { return fonts_; }
    const ViewFonts& drawn_with() const { return *patches_.fonts(); }
    const AtlasPatches& patches() const { return patches_; }
    int builds_swapped_in() const { return builds_; }

    // Between frames, at `now`, as the loop runs; then the frame draws `shown` in the body style.
    void frame(const std::vector<char32_t>& shown, RepaintClock::Clock::time_point now = RepaintClock::Clock::now()) {
        repaint_.start_frame();
        if (auto built = fonts_.take_ready(now)) {
            draw_with(std::move(built->fonts));
            ++builds_;
        }
        auto glyphs = fonts_.patch_glyphs(now, drawn_with());
        const auto waiting = patches_.add(std::move(glyphs));
        fonts_.placed(waiting, {}, now, patches_.shared_room());
        if (patches_.wants_colour()) {
            auto coloured = std::make_unique<PictureWrites>();
            coloured->colour = true;
            patches_.recoloured(*coloured);
            pictures_.push_back(std::move(coloured));
        }
        // What the views tell in a common frame: what they draw that the atlas lacks.
        for (const char32_t c : shown)
            if (!drawn_with_pixels(drawn_with().body, c)) fonts_.drawn(c, GlyphUse::body);
    }

    // Until the next frame is due, as the loop waits: for a wake, or for the time a repaint was asked for.
    void wait_for_frame() {
        const auto wait = repaint_.wait_from(RepaintClock::Clock::now());
        std::unique_lock lock(mutex_);
        const auto woken = [&] { return wakes_ != seen_; };
        if (wait) {
            woken_.wait_for(lock, *wait, woken);
        } else {
            woken_.wait(lock, woken);
        }
        seen_ = wakes_;
    }

    // Frames, each when it is due, until `done` holds after one (or the bound runs out).
    template <typename Done>
    bool frames_until(const std::vector<char32_t>& shown, Done done) {
        for (int frames = 0; frames < most_frames; ++frames) {
            frame(shown);
            if (done()) return true;
            wait_for_frame();
        }
        return false;
    }

private:
    struct Atlas {
        BuiltFonts built;
        PictureWrites picture;
    };
    void draw_with(BuiltFonts built) {
        auto atlas = std::make_unique<Atlas>(Atlas{std::move(built), {}});
        atlas->picture.colour = atlas->built.atlas->TexPixelsUseColors;
        atlas->built.atlas->ClearTexData();
        patches_.start_over(atlas->built, atlas->picture);
        // The last atlas outlives the call that leaves it.
        atlases_.push_back(std::move(atlas));
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
    int seen_ = 0;
    RepaintClock repaint_{[this] {
        const std::lock_guard lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }};
    std::vector<std::unique_ptr<Atlas>> atlases_;
    std::vector<std::unique_ptr<PictureWrites>> pictures_;
    AtlasPatches patches_;
    int builds_ = 0;
    FontRebuilder fonts_;
};

// Typed into an atlas built without them (one byte a pixel, without colour): an ideograph, a colour
// emoji, a heart asking for colour (drawn as its slot) and Latin the built-in ranges leave out.
TEST(SingleGlyphs, WhatTheUserTypesTakesItsGlyphsWidthFromTheMomentItIsTyped) {
    const char32_t heart_in_colour = *presentation_slot(U'❤', emoji_presentation_selector);
    const std::vector<char32_t> characters = {U'龘', U'🦩', heart_in_colour, U'ꝏ'};
    PatchingWindow window;
    ASSERT_FALSE(window.drawn_with().body->ContainerAtlas->TexPixelsUseColors);
    window.fonts().note_typed("龘🦩❤️ꝏ");

    GlyphRasteriser rasteriser(open_font_files());
    const auto widths_are_the_glyphs = [&](const char* when) {
        for (const char32_t c : characters) {
            for (const FontStyle style : every_font_style) {
                ImFont* font = font_of(window.drawn_with(), style);
                const auto rendered = rasteriser.glyph(c, style);
                ASSERT_TRUE(rendered.has_value());
                ASSERT_NE(glyph_of(font, c), nullptr)
                    << when << ": U+" << std::hex << static_cast<std::uint32_t>(c) << " has no room of its own";
                EXPECT_FLOAT_EQ(font->GetCharAdvance(static_cast<ImWchar>(c)), rendered->advance)
                    << when << ": U+" << std::hex << static_cast<std::uint32_t>(c) << ", style "
                    << static_cast<int>(style);
            }
        }
    };
    widths_are_the_glyphs("as it is typed, before a frame");

    const auto every_glyph_drawn = [&] {
        for (const char32_t c : characters)
            for (const FontStyle style : every_font_style)
                if (!drawn_with_pixels(font_of(window.drawn_with(), style), c)) return false;
        return true;
    };
    ASSERT_TRUE(window.frames_until({}, every_glyph_drawn));
    widths_are_the_glyphs("drawn");
    EXPECT_TRUE(glyph_of(window.drawn_with().body, U'🦩')->Colored);
    EXPECT_FALSE(glyph_of(window.drawn_with().body, U'龘')->Colored);
    EXPECT_EQ(window.builds_swapped_in(), 0) << "no build was needed";
}

// A page of history in new characters (more than are rendered as they come): the ideograph and the
// emoji the screen draws, at its end, get their glyphs first, while one it does not draw still waits.
TEST(SingleGlyphs, OfAPageOfNewCharactersThoseInViewAreDrawnFirst) {
    constexpr char32_t first = 0x4E00;
    constexpr int page = 2000;
    constexpr char32_t shown_ideograph = first + page - 1;
    constexpr char32_t not_shown = first + page - 2;
    std::string text;
    for (char32_t c = first; c < first + page; ++c) text += utf8_of(c);
    text += "🦩";
    PatchingWindow window;
    // The page's time stands still: the build that what no frame draws brings never comes due.
    const auto now = RepaintClock::Clock::now();
    window.fonts().note(text, GlyphUse::body);
    const std::vector<char32_t> shown = {shown_ideograph, U'🦩'};
    bool drawn = false;
    for (int frames = 0; frames < most_frames && !drawn; ++frames) {
        window.frame(shown, now);
        drawn = drawn_with_pixels(window.drawn_with().body, shown_ideograph) && drawn_with_pixels(window.drawn_with().body, U'🦩');
        if (!drawn) window.wait_for_frame();
    }
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn_with_pixels(window.drawn_with().body, not_shown));
    EXPECT_TRUE(glyph_of(window.drawn_with().body, U'🦩')->Colored);
    EXPECT_EQ(window.builds_swapped_in(), 0);
}

// Messages of new characters, each shown as it comes: they are drawn from the room as they come, the
// room's running short starts a build, and the atlas it brings leaves more room than the first did,
// which takes what found none meanwhile and the stream that goes on, without another build.
TEST(SingleGlyphs, AStreamOfNewCharactersIsDrawnFromTheRoomUntilABuildBringsMore) {
    constexpr std::size_t message_length = 8;
    char32_t next = 0x4E00;
    std::vector<char32_t> sent;
    PatchingWindow window;
    const int first_room = window.patches().shared_room().rows;
    const auto message = [&] {
        std::string text;
        std::vector<char32_t> characters;
        for (std::size_t i = 0; i < message_length; ++i, ++next) {
            text += utf8_of(next);
            characters.push_back(next);
        }
        window.fonts().note(text, GlyphUse::body);
        sent.insert(sent.end(), characters.begin(), characters.end());
        return characters;
    };
    const auto all_drawn = [&](const std::vector<char32_t>& characters) {
        for (const char32_t c : characters)
            if (!drawn_with_pixels(window.drawn_with().body, c)) return false;
        return true;
    };

    for (int messages = 0; window.builds_swapped_in() == 0 && messages < most_frames; ++messages) {
        const auto shown = message();
        ASSERT_TRUE(window.frames_until(shown, [&] { return all_drawn(shown) || window.builds_swapped_in() > 0; }));
    }
    ASSERT_EQ(window.builds_swapped_in(), 1);
    EXPECT_GT(window.patches().shared_room().rows, first_room);
    // What found no room while the build ran goes into the new atlas's room as it is shown.
    ASSERT_TRUE(window.frames_until(sent, [&] { return all_drawn(sent); }));
    const auto after = message();
    ASSERT_TRUE(window.frames_until(after, [&] { return all_drawn(after); }));
    EXPECT_EQ(window.builds_swapped_in(), 1) << "drawn from the new atlas's room";
}

}  // namespace
}  // namespace kestrion::gui

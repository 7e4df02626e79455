// A member who adds a new character every quarter of a second: the rebuilder gathers them into a build
// every couple of seconds (each build of every style costs from half a second to several), asks for a
// frame when the gathered ones are due, and the last atlas draws every one of them. Time is the test's
// own; the builds are real, and so are their costs: the builds' budget (tested on its own) is given an
// allowance they never spend here, so that on a slow or busy machine only the throttle spaces them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {
namespace {

using Clock = RepaintClock::Clock;

// An hour of building before the budget holds anything back.
BuildBudget unspent_budget() { return BuildBudget(std::chrono::hours(1)); }

std::string utf8(char32_t character) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, character);
    return std::string(bytes, static_cast<std::size_t>(length));
}

TEST(FontRebuildThrottle, ATrickleOfCharactersMakesFewBuildsAndAllAreDrawn) {
    constexpr int trickle = 20;
    constexpr auto every = std::chrono::milliseconds(250);
    constexpr char32_t first = 0x4E00;
    RepaintClock repaint([] {});
    FontRebuilder fonts(repaint, unspent_budget());
    ASSERT_TRUE(fonts.wait_for_build()) << "the first atlas";

    int builds = 0;
    std::optional<RebuiltFonts> last;
    const auto take = [&](Clock::time_point now) {
        fonts.take_ready(now);
        // Each build is waited for, so none is left out for being in flight: only the throttle spaces them.
        if (auto built = fonts.wait_for_build(now)) {
            ++builds;
            last = std::move(built);
        }
    };
    Clock::time_point now = Clock::now();
    for (int i = 0; i < trickle; ++i) {
        now += every;
        fonts.note(static_cast<char32_t>(first + i));
        repaint.start_frame();
        take(now);
        if (i > 0 && i % 8 != 0) {
            const auto wait = repaint.wait_from(Clock::now());
            EXPECT_TRUE(wait && *wait <= FontRebuilder::time_between_builds) << "a frame is asked for the gathered ones";
        }
    }
    take(now + FontRebuilder::time_between_builds);

    // 5 s of characters: one build at once, one every 2 s, one for the rest.
    EXPECT_LE(builds, 4);
    ASSERT_TRUE(last);
    for (int i = 0; i < trickle; ++i)
        EXPECT_NE(last->fonts.fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(first + i)), nullptr) << i;
}

// The glyph budget full, a new character arrives with every frame, and each makes room: the next build
// waits for one frame that tells what the screen shows, but never for all of them, so builds go on and
// bring the flood's characters in.
TEST(FontRebuildThrottle, AFloodWithANewCharacterEveryFrameStillBuilds) {
    constexpr int flood_frames = 400;
    constexpr auto frame_time = std::chrono::milliseconds(16);
    constexpr char32_t first_filling = 0x4E00;
    constexpr char32_t first_flooding = 0xAC00;   // Hangul, after the ideographs that fill the budget
    RepaintClock repaint([] {});
    FontRebuilder fonts(repaint, unspent_budget());
    ASSERT_TRUE(fonts.wait_for_build()) << "the first atlas";
    std::string filling;
    for (char32_t c = first_filling; c < first_filling + GlyphDemand::max_extra_characters; ++c) filling += utf8(c);
    fonts.note(filling, GlyphUse::body);

    int builds = 0;
    std::optional<RebuiltFonts> last;
    Clock::time_point now = Clock::now();
    const auto take = [&] {
        if (auto ready = fonts.take_ready(now)) last = std::move(ready);
        if (auto built = fonts.wait_for_build(now)) {
            ++builds;
            last = std::move(built);
        }
    };
    take();
    // No frame draws them: a moment later a build brings them in.
    now += SingleGlyphs::undrawn_wait;
    take();
    ASSERT_EQ(builds, 1) << "the budget filled";
    for (int frame = 0; frame < flood_frames; ++frame) {
        now += frame_time;
        fonts.note(utf8(first_flooding + static_cast<char32_t>(frame)), GlyphUse::body);
        repaint.start_frame();
        take();
    }
    // 6.4 s of frames: a build every 2 s.
    EXPECT_GE(builds, 3);
    ASSERT_TRUE(last);
    EXPECT_NE(last->fonts.fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(first_flooding)), nullptr);
}

}  // namespace
}  // namespace kestrion::gui

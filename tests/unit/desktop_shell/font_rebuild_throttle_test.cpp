// A member who adds a new character every quarter of a second: the rebuilder gathers them into a build
// every couple of seconds (each build of every style costs from half a second to several), asks for a
// frame when the gathered ones are due, and the last atlas draws every one of them. Time is the test's
// own; the builds are real.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {
namespace {

using Clock = RepaintClock::Clock;

TEST(FontRebuildThrottle, ATrickleOfCharactersMakesFewBuildsAndAllAreDrawn) {
    constexpr int trickle = 20;
    constexpr auto every = std::chrono::milliseconds(250);
    constexpr char32_t first = 0x4E00;
    RepaintClock repaint([] {});
    FontRebuilder fonts(repaint);
    ASSERT_TRUE(fonts.wait_for_build()) << "the first atlas";

    int builds = 0;
    std::optional<RebuiltFonts> last;
    const auto take = [&](Clock::time_point now) {
        fonts.take_ready(now);
        // Each build is waited for, so none is left out for being in flight: only the throttle spaces them.
        if (auto built = fonts.wait_for_build()) {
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

}  // namespace
}  // namespace kestrion::gui

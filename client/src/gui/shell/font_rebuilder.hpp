#pragma once
// Keeps the font atlas in step with the text the desktop meets. Characters the atlas lacks are noted as
// text enters the desktop; a new atlas with all of them is built on a thread of its own while the old
// one keeps drawing (the characters show as the replacement glyph meanwhile), and the window swaps it in
// between frames. One build runs at a time, and after one that brought new characters the next starts
// no sooner than `time_between_builds` later: a build of every style costs from half a second to
// several, so characters that trickle in (a member adding one every second) are gathered into one
// build every couple of seconds instead of keeping a core busy.

#include <chrono>
#include <future>
#include <optional>
#include <string_view>

#include "gui/shell/fonts.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class FontRebuilder final : public TextSeen, public GlyphNotes {
public:
    static constexpr std::chrono::seconds time_between_builds{2};

    // Maps the font files, finds the fallback faces and starts building the first atlas (no extra
    // characters yet).
    explicit FontRebuilder(RepaintClock& repaint);
    FontRebuilder(const FontRebuilder&) = delete;
    FontRebuilder& operator=(const FontRebuilder&) = delete;
    // Waits for a build in flight.
    ~FontRebuilder() override;

    // The atlas being built, once it is done (at the start: the first one); none when no build runs.
    std::optional<BuiltFonts> wait_for_build();

    void note(std::string_view text) override { demand_.note(text, GlyphUse::every_style); }
    void note(std::string_view text, GlyphUse use) override { demand_.note(text, use); }
    void note(char32_t character) { demand_.note(character, GlyphUse::every_style); }

    // Between frames: a finished atlas, if one is ready; then starts the next build when characters
    // entered since the last one began and its time has come (a repaint is asked for that time).
    std::optional<BuiltFonts> take_ready(RepaintClock::Clock::time_point now);

private:
    void start();

    FontFiles files_;
    FontCoverage coverage_;
    GlyphDemand demand_;
    RepaintClock& repaint_;
    std::future<BuiltFonts> build_;
    RepaintClock::Clock::time_point next_build_{};
};

}  // namespace kestrion::gui

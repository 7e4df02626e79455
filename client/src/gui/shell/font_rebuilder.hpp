#pragma once
// Keeps the font atlas in step with the text the desktop meets. Characters the atlas lacks are noted as
// text is met; between frames a new atlas with all of them is built on a thread of its own while the old
// one keeps drawing (the characters show as the replacement glyph meanwhile), and the loop swaps it in
// before the next frame. No frame waits for a build; one build runs at a time, and characters met while
// it runs go into the next.

#include <future>
#include <optional>
#include <string_view>

#include "gui/text/font_files.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class FontRebuilder final : public TextSeen {
public:
    // Maps the font files and starts building the first atlas (no extra characters yet).
    explicit FontRebuilder(RepaintClock& repaint);
    FontRebuilder(const FontRebuilder&) = delete;
    FontRebuilder& operator=(const FontRebuilder&) = delete;
    // Waits for a build in flight.
    ~FontRebuilder() override;

    // The first atlas; waits for it.
    BuiltFonts take_first();

    void note(std::string_view text) override { demand_.note(text, GlyphUse::every_style); }
    void note(std::string_view text, GlyphUse use) { demand_.note(text, use); }
    void note(char32_t character) { demand_.note(character, GlyphUse::every_style); }

    // Between frames: a finished atlas, if one is ready; then starts the next build when characters
    // were met since the last one began.
    std::optional<BuiltFonts> take_ready();

private:
    void start();

    FontFiles files_;
    GlyphDemand demand_;
    RepaintClock& repaint_;
    std::future<BuiltFonts> build_;
};

}  // namespace kestrion::gui

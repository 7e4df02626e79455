#pragma once
// Renders the glyphs of characters just met on a thread of its own that lives as long as the window,
// with the faces kept open (glyph_rasteriser.hpp): a few new characters cost milliseconds there, and
// the window puts them into the atlas it draws with (atlas_patches.hpp) instead of waiting for a
// whole new atlas. Nothing here waits on the window's thread but the end.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/shell/glyph_rasteriser.hpp"
#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {

struct GlyphOrder {
    char32_t character = 0;
    FontStyle style = FontStyle::body;
    bool typed = false;
};

class GlyphPatcher {
public:
    GlyphPatcher(FontFiles files, RepaintClock& repaint);
    GlyphPatcher(const GlyphPatcher&) = delete;
    GlyphPatcher& operator=(const GlyphPatcher&) = delete;
    ~GlyphPatcher();

    void order(const std::vector<GlyphOrder>& glyphs);
    // Whether glyphs ordered are not yet all handed over.
    bool busy();
    // The glyphs rendered since the last call (a repaint is asked for as they are done), and the
    // rendering thread's time they took.
    std::vector<LooseGlyph> take_done();
    std::chrono::nanoseconds take_cost();

private:
    void run(const std::stop_token& stop);

    GlyphRasteriser rasteriser_;
    RepaintClock& repaint_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<GlyphOrder> ordered_;
    bool rendering_ = false;
    std::vector<LooseGlyph> done_;
    std::chrono::nanoseconds cost_{};
    std::jthread thread_;   // last: it ends before what it uses
};

}  // namespace kestrion::gui

#pragma once
// The glyphs of characters just met, one by one, into the room the atlas drawn with leaves empty
// (atlas_patches.hpp), so that they draw in the frames after they came instead of once a whole new atlas
// is built (font_rebuilder.hpp):
// - As text comes (a live message, what the user types), its glyphs are rendered on the window's own
//   thread at once, from the desktop's own fonts, as far as `time_a_frame` allows: a message is drawn
//   with them in the very frame it arrives, and no frame more is drawn for them.
// - What that leaves (a page of history, a face fontconfig found) is rendered on a thread of its own
//   (glyph_patcher.hpp): what the user types at once, with its room in the line kept from the frame
//   that first draws it; others' characters as the screen draws them (the views tell what they draw
//   that the atlas lacks, drawn_characters.hpp), so what is in view comes first, a batch at a time.
// Others' glyphs are paid out of a twentieth of a core over time, and out of the builds' budget too
// (what they take delays the next build), so a stream of new characters costs no more than the builds
// alone allow. What finds no room, and what no frame drew shortly after it came, waits for a build,
// which this tells the rebuilder it wants; so does a room half taken, so that the other half takes
// what comes while the build runs (seconds on a busy machine, where the build yields to the window).

#include <chrono>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "gui/shell/atlas_patches.hpp"
#include "gui/shell/build_budget.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/glyph_patcher.hpp"
#include "gui/shell/glyph_rasteriser.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class SingleGlyphs {
public:
    using Clock = RepaintClock::Clock;

    static constexpr std::chrono::milliseconds patch_allowance{200};
    static constexpr double patch_share = 0.05;
    // The window's own thread renders at most this long a frame: a long paste, or many new characters
    // at once, goes on on the rendering thread.
    static constexpr std::chrono::milliseconds time_a_frame{4};
    // Others' characters in view are ordered at most this many at a time: a screen of new ones (a page
    // of history) goes in over a few frames, and what the room cannot take waits for a build.
    static constexpr std::size_t max_ordered_characters = 64;
    // Characters that no frame has drawn this long after they came are not in view, or are in a view
    // that does not tell what it draws (a field's text): a build brings them.
    static constexpr std::chrono::milliseconds undrawn_wait{250};
    // How fast a room fills is measured over at least this long: the first glyphs of an atlas say little.
    static constexpr std::chrono::seconds least_room_period{1};

    // `builds` is the builds' budget, which others' glyphs are paid from as well.
    SingleGlyphs(const FontFiles& files, const GlyphDemand& demand, RepaintClock& repaint, BuildBudget& builds);

    // The atlas drawn with, through the window's patches; until it is given, everything goes the slow way.
    void draw_into(AtlasPatches& room) { room_ = &room; }

    // A character others' text brought, held by the demand; `met_more`: more came than were told.
    void met(char32_t character, GlyphUse use, Clock::time_point now);
    void met_more();
    // One the user typed or pasted (every style): its glyphs now, or its room kept until they come.
    void typed(char32_t character, Clock::time_point now);
    // The frame being drawn drew `character` (as far as the views tell).
    void drawn(char32_t character);

    // Between frames, at `now` (what came since the last frame and is not drawn yet waits from then):
    // a new frame's share of the window's time; `new_atlas` when a build finished (what it lacks is
    // ordered again, and what no frame drew waits from `now` on).
    void between_frames(bool new_atlas, Clock::time_point now);
    // Orders what the thread renders and hands over what it has rendered, their cost paid.
    std::vector<LooseGlyph> take_rendered(Clock::time_point now, const ViewFonts& drawn_with);
    // After those were added, which took `cost` of the window's time: those that found no room, and how
    // much of it is used.
    void placed(const std::vector<char32_t>& waiting, std::chrono::nanoseconds cost, Clock::time_point now,
                AtlasPatches::Room room);

    // What a build is wanted for, and since when.
    struct Wanted {
        bool at_once = false;   // what the user typed found no room
        bool room = false;      // the room is (nearly) full
        std::optional<Clock::time_point> undrawn;   // characters came that no frame drew
    };
    Wanted wanted() const;
    // A build took everything held so far.
    void build_started();
    // How fast the room of the atlas drawn with fills, rows a second.
    double room_rows_a_second(Clock::time_point now) const;

private:
    // Renders on this thread, within the frame's share, the glyphs `character` lacks; true when none
    // is left for the rendering thread.
    bool render_here(char32_t character, GlyphUse use, bool by_user, Clock::time_point now);
    void order(char32_t character, GlyphUse use, bool by_user, std::vector<GlyphOrder>& orders);
    void order_in_view(Clock::time_point now, std::vector<GlyphOrder>& orders);
    void keep_room(char32_t character);
    // Whether the atlas drawn with draws `character` with pixels of its own in `style`.
    bool drawn_with_pixels(char32_t character, FontStyle style) const;
    void spend(std::chrono::nanoseconds cost, Clock::time_point now);
    void found_no_room(bool by_user);
    void atlas_seen(const ViewFonts& drawn_with);

    const GlyphDemand& demand_;
    RepaintClock& repaint_;
    BuildBudget& builds_;
    BuildBudget budget_{patch_allowance, patch_share};
    AtlasPatches* room_ = nullptr;
    FontFiles own_fonts_;                     // without the fallback faces' files, which this thread never opens
    std::optional<GlyphRasteriser> here_;     // opened at the first character
    Clock::duration spent_this_frame_{};

    std::vector<char32_t> typed_;             // for the rendering thread, since the last orders
    std::set<char32_t> typed_waiting_;        // typed, not yet drawn with its glyphs
    std::vector<char32_t> handed_;            // the characters of the glyphs handed over last
    bool typed_found_no_room_ = false;

    std::vector<char32_t> in_view_;           // drawn while the atlas drawn with lacked them, as drawn
    std::set<char32_t> in_view_set_;
    std::set<char32_t> undrawn_;              // met, not yet rendered nor drawn
    bool undrawn_more_ = false;               // and more than those
    std::optional<Clock::time_point> undrawn_since_;
    std::set<std::pair<char32_t, FontStyle>> ordered_;   // rendered or rendering, for the atlas drawn with

    // The atlas drawn with (its body font stands for it), and how fast its room fills.
    const ImFont* drawn_body_ = nullptr;
    const ImFont* room_build_for_ = nullptr;  // the atlas whose room the last build was started for
    bool room_full_ = false;                  // a glyph of others' found none
    bool room_short_ = false;                 // half of it is taken: the next build is due
    std::optional<int> room_taken_over_;      // the rows it took over from the last atlas's room
    std::optional<Clock::time_point> room_since_;   // when a glyph of its own first went in
    AtlasPatches::Room room_used_{};

    GlyphPatcher patcher_;
};

}  // namespace kestrion::gui

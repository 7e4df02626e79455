#pragma once
// Keeps the font atlas in step with the text the desktop meets. Characters the atlas lacks are noted as
// text enters the desktop; a new atlas with all of them is built on a thread of its own while the old
// one keeps drawing, and the window swaps it in
// between frames. Meanwhile the glyphs of characters just met are rendered one by one and put into the
// atlas drawn with (glyph_patcher.hpp, atlas_patches.hpp), within milliseconds for what the user
// types and pastes, and as far as the builds' budget allows for text from others; what has no glyph
// yet draws as a blank. One build runs at a time, and after one that brought new characters the next starts
// no sooner than `time_between_builds` later, and no sooner than the builds' budget allows (a tenth of
// a core over time, build_budget.hpp): characters that trickle in (a member adding one every second)
// are gathered into one build every couple of seconds, and a stream without end costs a bounded share
// of a core. The atlas is rasterised at a lower priority than the window's threads, so that on a busy
// machine a build slows no frame. Once the window lends it a context of its own (`upload_through`), the
// building thread also puts the new atlas's texture up, in small bands at the window's own priority,
// so the frame that swaps it in only switches to it: a large atlas (tens of megabytes) took a UI frame
// hundreds of milliseconds to upload under the software renderer. Once the atlas's budget is full, the views tell it what they draw
// (drawn_characters.hpp) as far as its demand asks between frames; after room was made, a build due
// waits for one frame that tells what is on the screen, but for one only: room made in every frame (a
// new character each) would otherwise hold every build back.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

struct GLFWwindow;

#include "gui/shell/build_budget.hpp"
#include "gui/shell/font_texture.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/glyph_patcher.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/text/drawn_characters.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/text/glyph_demand.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {

// A finished build: the atlas, and its texture when the building thread put it up (the atlas's picture
// is then gone); otherwise the picture is still in the atlas for the window to upload.
struct RebuiltFonts {
    BuiltFonts fonts;
    std::unique_ptr<FontTexture> texture;
    std::chrono::nanoseconds cost{};   // the building thread's time
};

class FontRebuilder final : public TextSeen, public GlyphNotes, public DrawnCharacters {
public:
    static constexpr std::chrono::seconds time_between_builds{2};
    static constexpr std::chrono::milliseconds patch_allowance{200};
    static constexpr double patch_share = 0.05;
    // Others' new characters are rendered in batches at least this far apart, each of at most this
    // many characters: a trickle (a message in a script not met before) shows within half a second,
    // and a page of history waits for a build instead of taking the room. Batches that follow each
    // other closely space out, up to the time between builds: every batch has each row in view
    // measured again, and a stream of new characters would otherwise cost that several times a second.
    static constexpr std::chrono::milliseconds time_between_patches{250};
    static constexpr std::size_t max_patched_characters = 64;

    // Maps the font files, finds the fallback faces and starts building the first atlas (no extra
    // characters yet). The builds' costs are spent from `budget`.
    explicit FontRebuilder(RepaintClock& repaint, BuildBudget budget = BuildBudget());
    FontRebuilder(const FontRebuilder&) = delete;
    FontRebuilder& operator=(const FontRebuilder&) = delete;
    // Waits for a build in flight; the views tell it nothing more.
    ~FontRebuilder() override;

    // The atlas being built, once it is done at `now` (at the start: the first one); none when no build
    // runs.
    std::optional<RebuiltFonts> wait_for_build(RepaintClock::Clock::time_point now = RepaintClock::Clock::now());

    // Later builds put their texture up through `context` (NativeWindow::upload_context; null: the
    // window uploads it). `stop_uploading` waits for a build in flight and drops it, before the
    // context goes.
    void upload_through(GLFWwindow* context) { upload_context_ = context; }
    void stop_uploading();

    void note(std::string_view text) override { demand_.note(text, GlyphUse::every_style); }
    void note(std::string_view text, GlyphUse use) override { demand_.note(text, use); }
    void note(char32_t character) { demand_.note(character, GlyphUse::every_style); }
    // What the user types or pastes: its glyphs are rendered at once, whatever the builds' budget.
    void note_typed(std::string_view text);
    void note_typed(char32_t character);
    void drawn(char32_t character, GlyphUse use) override { demand_.drawn(character, use); }

    // Between frames: takes in what the last frame drew and says what the next one tells; a finished
    // atlas, if one is ready; then starts the next build when characters entered since the last one
    // began and its time has come (a repaint is asked for that time).
    std::optional<RebuiltFonts> take_ready(RepaintClock::Clock::time_point now);

    // Between frames, after `take_ready`: orders the glyphs of the characters met since the last call
    // that `drawn_with` lacks (those from others while the budget allows), and hands over those
    // rendered, their cost spent from the budget.
    std::vector<LooseGlyph> patch_glyphs(RepaintClock::Clock::time_point now, const ViewFonts& drawn_with);
    // After the glyphs `patch_glyphs` handed over were added, which took `cost` of the window's time:
    // the characters of those that found no place in the atlas drawn with. The next build takes
    // them, at once when the user typed them.
    void placed(const std::vector<char32_t>& waiting, std::chrono::nanoseconds cost, RepaintClock::Clock::time_point now);

private:
    void start();
    void order_glyph(char32_t character, GlyphUse use, bool typed, const ViewFonts& drawn_with,
                     std::vector<GlyphOrder>& orders);
    // The finished build, its cost spent from the budget.
    RebuiltFonts finished(RepaintClock::Clock::time_point now);
    // Rendering and adding single glyphs, spent from both budgets.
    void spend_on_patches(std::chrono::nanoseconds cost, RepaintClock::Clock::time_point now);

    FontFiles files_;
    FontCoverage coverage_;
    GlyphDemand demand_;
    RepaintClock& repaint_;
    std::future<RebuiltFonts> build_;
    GLFWwindow* upload_context_ = nullptr;
    RepaintClock::Clock::time_point next_build_{};
    BuildBudget budget_;
    // What rendering and adding single glyphs of others' characters may take: a twentieth of a core
    // over time, out of the builds' tenth (what patches take delays the next build), so that a stream
    // of new characters costs no more than the builds alone did.
    BuildBudget patch_budget_{patch_allowance, patch_share};
    DrawnReport report_ = DrawnReport::none;   // what the frame being drawn tells
    std::vector<char32_t> typed_;              // since the last orders
    std::set<char32_t> typed_waiting_;         // typed, not yet drawn with its glyphs
    std::vector<char32_t> handed_;             // the characters of the glyphs handed over last
    std::vector<GlyphDemand::Fresh> others_;   // others' new characters, for the next batch
    bool others_overflow_ = false;             // more came than a batch takes: they wait for a build
    RepaintClock::Clock::time_point next_patch_{};
    RepaintClock::Clock::duration patch_spacing_ = time_between_patches;
    std::set<std::pair<char32_t, FontStyle>> ordered_;   // rendering, or rendered and waiting for the atlas
    bool typed_build_due_ = false;             // a typed character found no place: a build starts at once
    GlyphPatcher patcher_;
};

}  // namespace kestrion::gui

#pragma once
// Keeps the font atlas in step with the text the desktop meets. Characters the atlas lacks are noted as
// text enters the desktop; the window draws them as blanks until their glyphs come, which they do two
// ways: one by one into the room the atlas drawn with leaves empty, within the frames after they came
// (single_glyphs.hpp), and with a whole new atlas, built on a thread of its own while the old one keeps
// drawing, and swapped in between frames. A build starts once the room runs short, at once when what
// the user types finds none, and shortly after characters came that no frame has drawn (a page of
// history, a field's text), no sooner than `time_between_builds` after the last and no sooner than the
// builds' budget allows (a tenth of a core over time, build_budget.hpp). A new atlas leaves room by how
// fast the last one's filled, so a stream of new characters brings a build only every so often.
// The atlas is rasterised at a lower priority than the window's threads, so that on a busy machine a
// build slows no frame. Once the window lends it a context of its own (`upload_through`), the building
// thread also puts the new atlas's texture up, in small bands at the window's own priority, so the
// frame that swaps it in only switches to it: a large atlas (tens of megabytes) took a UI frame
// hundreds of milliseconds to upload under the software renderer. After the atlas's budget made room
// (glyph_demand.hpp), a build due waits for one frame that tells what is on the screen, but for one
// only: room made in every frame (a new character each) would otherwise hold every build back.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/shell/atlas_patches.hpp"
#include "gui/shell/build_budget.hpp"
#include "gui/shell/font_texture.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/shell/single_glyphs.hpp"
#include "gui/shell/upload_context.hpp"
#include "gui/shell/woken_job.hpp"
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
    // A new atlas leaves room for what the last one's room took in the time that keeps the builds the
    // room brings at this share of a core (a build of the atlas's characters costing what the last did,
    // and one due at half the room), and at most this many rows. It leaves this many at least, some
    // 1,600 body glyphs of CJK: a stream of new characters that starts meets room enough for seconds
    // of a busy machine's build.
    static constexpr double room_build_share = 0.025;
    static constexpr int least_rebuilt_patch_rows = 1024;
    static constexpr int most_patch_rows = 2048;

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

    // Later builds put their texture up through `uploads` where it is lent (else the window uploads
    // it). `stop_uploading` waits for a build in flight and drops it, before the context goes.
    void upload_through(UploadContext& uploads) { uploads_ = &uploads; }
    void stop_uploading();

    // Single glyphs go into `room`, the window's patches of the atlas drawn with.
    void draw_into(AtlasPatches& room) { glyphs_.draw_into(room); }

    void note(std::string_view text) override { note(text, GlyphUse::every_style); }
    void note(std::string_view text, GlyphUse use) override;
    void note(char32_t character);
    // What the user types or pastes: its glyphs are made at once, whatever the budgets, and each
    // character keeps its room in the line meanwhile.
    void note_typed(std::string_view text);
    void note_typed(char32_t character);
    void drawn(char32_t character, GlyphUse use) override;

    // Between frames: takes in what the last frame drew and says what the next one tells; a finished
    // atlas, if one is ready; then starts the next build when one is due and its time has come (a
    // repaint is asked for that time).
    std::optional<RebuiltFonts> take_ready(RepaintClock::Clock::time_point now);

    // Between frames, after `take_ready`: the single glyphs rendered for `drawn_with`, and after they
    // were added (which took `cost`), those that found no room and how much of it is used.
    std::vector<LooseGlyph> patch_glyphs(RepaintClock::Clock::time_point now, const ViewFonts& drawn_with) {
        return glyphs_.take_rendered(now, drawn_with);
    }
    void placed(const std::vector<char32_t>& waiting, std::chrono::nanoseconds cost, RepaintClock::Clock::time_point now,
                AtlasPatches::Room room) {
        glyphs_.placed(waiting, cost, now, room);
    }

private:
    void start(int patch_rows);
    // Others' characters met since the last call, to the single glyphs.
    void take_in_fresh(RepaintClock::Clock::time_point now);
    // When the next build is due, if one is.
    std::optional<RepaintClock::Clock::time_point> build_due(RepaintClock::Clock::time_point now) const;
    // The rows of room the next atlas leaves.
    int next_patch_rows(RepaintClock::Clock::time_point now) const;
    // The finished build, its cost spent from the budget.
    RebuiltFonts finished(RepaintClock::Clock::time_point now);

    FontFiles files_;
    FontCoverage coverage_;
    GlyphDemand demand_;
    RepaintClock& repaint_;
    WokenJob<RebuiltFonts> build_;
    UploadContext* uploads_ = nullptr;
    RepaintClock::Clock::time_point next_build_{};
    BuildBudget budget_;
    std::chrono::nanoseconds last_build_cost_{};
    DrawnReport report_ = DrawnReport::none;   // what the frame being drawn tells
    SingleGlyphs glyphs_;
};

}  // namespace kestrion::gui

#include "gui/shell/font_rebuilder.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <utility>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/text/presentation_slots.hpp"
#include "platform/thread_cpu_time.hpp"

namespace kestrion::gui {
namespace {

// Below the window's threads: a build, up to seconds of work, then takes a busy core's idle moments
// rather than the frames' time (nice 10 weighs about a tenth of a normal thread).
constexpr int building_thread_niceness = 10;
// The part of the new texture one call sends: the driver holds a lock that the window's drawing also
// takes for as long as one call copies (Mesa's shared texture lock), so a whole large atlas at once
// held a frame up for a hundred milliseconds on a busy machine.
constexpr std::size_t off_window_upload_band_bytes = std::size_t{1} << 20;
// The characters of one paste rendered at once: more than the atlas's empty room holds (a long paste
// waits for a build, which the first of them that finds no room starts).
constexpr std::size_t max_typed_characters = 256;

// On the building thread, through the shared context: the whole picture into a texture, band by band,
// finished before the window's context may draw with it; then the picture goes.
std::unique_ptr<FontTexture> upload_off_the_window(UploadContext& uploads, ImFontAtlas& atlas) {
    std::unique_ptr<FontTexture> texture;
    uploads.run([&] {
        texture = std::make_unique<FontTexture>(atlas);
        while (!texture->upload_rows(off_window_upload_band_bytes)) glFlush();
        glFinish();
    });
    if (texture) atlas.ClearTexData();
    return texture;
}

// The atlas built on a thread of its own below the window's priority (the niceness, which is a
// thread's, leaves with it), and how much of that thread's time it took.
std::pair<BuiltFonts, std::chrono::nanoseconds> built_below_the_window(const FontFiles& files, const GlyphRequest& request,
                                                                       int patch_rows) {
    return std::async(std::launch::async, [&files, &request, patch_rows] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), building_thread_niceness);
        const auto began = platform::thread_cpu_time();
        BuiltFonts fonts = build_fonts(files, request, patch_rows);
        release_pages(files);
        return std::pair{std::move(fonts), platform::thread_cpu_time() - began};
    }).get();
}

}  // namespace

FontRebuilder::FontRebuilder(RepaintClock& repaint, BuildBudget budget)
    : files_(open_font_files()),
      coverage_(files_),
      demand_([this](char32_t c) { return coverage_.has(c); }),
      repaint_(repaint),
      budget_(budget),
      glyphs_(files_, demand_, repaint, budget_) {
    add_built_in_ranges(demand_, files_);
    start(least_patch_rows);
}

FontRebuilder::~FontRebuilder() {
    tell_drawn_characters(nullptr, DrawnReport::none);
    if (build_.valid()) build_.wait();
}

std::optional<RebuiltFonts> FontRebuilder::wait_for_build(RepaintClock::Clock::time_point now) {
    if (!build_.valid()) return std::nullopt;
    return finished(now);
}

RebuiltFonts FontRebuilder::finished(RepaintClock::Clock::time_point now) {
    RebuiltFonts built = build_.get();
    budget_.spent(built.cost, now);
    last_build_cost_ = built.cost;
    return built;
}

void FontRebuilder::stop_uploading() {
    build_ = {};
    uploads_ = nullptr;
}

void FontRebuilder::start(int patch_rows) {
    // The loop may be asleep: the swap happens before the frame the build asks for as it ends.
    build_ = WokenJob<RebuiltFonts>(repaint_, [files = files_, request = demand_.take_request(), uploads = uploads_,
                                               patch_rows] {
        auto [fonts, cost] = built_below_the_window(files, request, patch_rows);
        // The upload at the window's own priority: the lock its bands take is one the window's drawing
        // waits for, and a thread of lower priority holding it would hold the frame.
        const auto began = platform::thread_cpu_time();
        RebuiltFonts built{std::move(fonts), nullptr};
        if (uploads != nullptr) built.texture = upload_off_the_window(*uploads, *built.fonts.atlas);
        // What the build freed stays in the malloc arenas unless it is given back.
        malloc_trim(0);
        built.cost = cost + (platform::thread_cpu_time() - began);
        return built;
    });
    // The new atlas holds everything met so far.
    glyphs_.build_started();
}

void FontRebuilder::take_in_fresh(RepaintClock::Clock::time_point now) {
    const auto fresh = demand_.take_fresh();
    for (const auto& each : fresh.characters) glyphs_.met(each.character, each.use, now);
    if (fresh.more) glyphs_.met_more();
}

std::optional<RepaintClock::Clock::time_point> FontRebuilder::build_due(RepaintClock::Clock::time_point now) const {
    const SingleGlyphs::Wanted wanted = glyphs_.wanted();
    if (wanted.at_once) return now;
    const auto allowed = std::max(next_build_, budget_.next_start(now));
    if (wanted.room) return allowed;
    if (wanted.undrawn) return std::max(allowed, *wanted.undrawn + SingleGlyphs::undrawn_wait);
    return std::nullopt;
}

int FontRebuilder::next_patch_rows(RepaintClock::Clock::time_point now) const {
    const double lifetime = std::max(std::chrono::duration<double>(last_build_cost_).count() / room_build_share,
                                     std::chrono::duration<double>(time_between_builds).count());
    const double rows = AtlasPatches::typed_rows + std::ceil(glyphs_.room_rows_a_second(now) * lifetime);
    return static_cast<int>(std::clamp<double>(rows, least_rebuilt_patch_rows, most_patch_rows));
}

std::optional<RebuiltFonts> FontRebuilder::take_ready(RepaintClock::Clock::time_point now) {
    const DrawnReport told = report_;
    report_ = demand_.after_frame();
    // What the screen draws that the atlas drawn with lacks is in view: its glyphs come first.
    if (report_ == DrawnReport::none) report_ = DrawnReport::missing;
    tell_drawn_characters(this, report_);
    std::optional<RebuiltFonts> ready;
    const bool building = build_.valid() && !build_.ready();
    if (build_.valid() && !building) ready = finished(now);
    take_in_fresh(now);
    glyphs_.between_frames(ready.has_value(), now);
    if (building || !demand_.has_news()) return ready;
    const auto due = build_due(now);
    if (!due) return ready;
    if (now < *due) {
        repaint_.request_after(*due - now);
        return ready;
    }
    if (report_ == DrawnReport::every && told != DrawnReport::every) {
        // Room was made since the last frame told what the screen shows: the next one does, and a
        // character still shown is taken back before a build leaves it out. That frame may have nothing
        // else to draw. A frame that told it is enough: room made in every frame waits no longer.
        repaint_.request_now();
        return ready;
    }
    start(next_patch_rows(now));
    next_build_ = now + time_between_builds;
    return ready;
}

void FontRebuilder::note(std::string_view text, GlyphUse use) {
    demand_.note(text, use);
    take_in_fresh(RepaintClock::Clock::now());
}

void FontRebuilder::note(char32_t character) {
    demand_.note(character, GlyphUse::every_style);
    take_in_fresh(RepaintClock::Clock::now());
}

void FontRebuilder::note_typed(std::string_view text) {
    const auto now = RepaintClock::Clock::now();
    demand_.note(text, GlyphUse::every_style);
    // Held as they are, they need no word from the fresh ones but whether more came than a paste takes.
    if (demand_.take_fresh().more) glyphs_.met_more();
    std::size_t typed = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        if (typed >= max_typed_characters) {
            glyphs_.met_more();   // a long paste: the rest waits for a build
            break;
        }
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const auto take = [&](char32_t character) {
            if (!demand_.holds(character)) return;
            glyphs_.typed(character, now);
            ++typed;
        };
        if (c >= 0) take(static_cast<char32_t>(c));
        // A character with the selector of its other form is drawn as its slot.
        if (const ShownCharacter shown = shown_character_at(text, start); in_presentation_slots(shown.code_point))
            take(shown.code_point);
    }
}

void FontRebuilder::note_typed(char32_t character) {
    demand_.note(character, GlyphUse::every_style);
    demand_.take_fresh();
    if (demand_.holds(character)) glyphs_.typed(character, RepaintClock::Clock::now());
}

void FontRebuilder::drawn(char32_t character, GlyphUse use) {
    demand_.drawn(character, use);
    glyphs_.drawn(character);
}

}  // namespace kestrion::gui

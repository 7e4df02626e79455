#include "gui/shell/font_rebuilder.hpp"

#include <algorithm>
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

// On the building thread: the whole picture into a texture of the shared context, band by band, finished
// before the window's context may draw with it; then the picture goes.
std::unique_ptr<FontTexture> upload_off_the_window(GLFWwindow* context, ImFontAtlas& atlas) {
    glfwMakeContextCurrent(context);
    auto texture = std::make_unique<FontTexture>(atlas);
    while (!texture->upload_rows(off_window_upload_band_bytes)) glFlush();
    glFinish();
    glfwMakeContextCurrent(nullptr);
    atlas.ClearTexData();
    return texture;
}

// The atlas built on a thread of its own below the window's priority (the niceness, which is a
// thread's, leaves with it), and how much of that thread's time it took.
std::pair<BuiltFonts, std::chrono::nanoseconds> built_below_the_window(const FontFiles& files, const GlyphRequest& request) {
    return std::async(std::launch::async, [&files, &request] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), building_thread_niceness);
        const auto began = platform::thread_cpu_time();
        BuiltFonts fonts = build_fonts(files, request);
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
      patcher_(files_, repaint) {
    add_built_in_ranges(demand_);
    start();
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
    return built;
}

void FontRebuilder::stop_uploading() {
    if (build_.valid()) build_.wait();
    build_ = {};
    upload_context_ = nullptr;
}

void FontRebuilder::start() {
    build_ = std::async(std::launch::async, [files = files_, request = demand_.take_request(), &repaint = repaint_,
                                             context = upload_context_] {
        auto [fonts, cost] = built_below_the_window(files, request);
        // The upload at the window's own priority: the lock its bands take is one the window's drawing
        // waits for, and a thread of lower priority holding it would hold the frame.
        const auto began = platform::thread_cpu_time();
        RebuiltFonts built{std::move(fonts), nullptr};
        if (context != nullptr) built.texture = upload_off_the_window(context, *built.fonts.atlas);
        // What the build freed stays in the malloc arenas unless it is given back.
        malloc_trim(0);
        built.cost = cost + (platform::thread_cpu_time() - began);
        // The loop may be asleep: the swap happens before the frame this asks for.
        repaint.request_now();
        return built;
    });
}

std::optional<RebuiltFonts> FontRebuilder::take_ready(RepaintClock::Clock::time_point now) {
    const DrawnReport told = report_;
    report_ = demand_.after_frame();
    tell_drawn_characters(this, report_);
    std::optional<RebuiltFonts> ready;
    const bool building = build_.valid() && build_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (build_.valid() && !building) {
        ready = finished(now);
        // What the new atlas lacks is ordered again against it.
        ordered_.clear();
    }
    if (building || !demand_.has_news()) return ready;
    const auto due = typed_build_due_ ? now : std::max(next_build_, budget_.next_start(now));
    if (now < due) {
        repaint_.request_after(due - now);
        return ready;
    }
    if (report_ == DrawnReport::every && told != DrawnReport::every) {
        // Room was made since the last frame told what the screen shows: the next one does, and a
        // character still shown is taken back before a build leaves it out. That frame may have nothing
        // else to draw. A frame that told it is enough: room made in every frame waits no longer.
        repaint_.request_now();
        return ready;
    }
    start();
    typed_build_due_ = false;
    next_build_ = now + time_between_builds;
    return ready;
}

void FontRebuilder::note_typed(std::string_view text) {
    demand_.note(text, GlyphUse::every_style);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length && typed_.size() < max_typed_characters;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && demand_.holds(static_cast<char32_t>(c))) typed_.push_back(static_cast<char32_t>(c));
        // A character with the selector of its other form is drawn as its slot.
        const ShownCharacter shown = shown_character_at(text, start);
        if (in_presentation_slots(shown.code_point) && demand_.holds(shown.code_point)) typed_.push_back(shown.code_point);
    }
}

void FontRebuilder::note_typed(char32_t character) {
    demand_.note(character, GlyphUse::every_style);
    if (demand_.holds(character) && typed_.size() < max_typed_characters) typed_.push_back(character);
}

void FontRebuilder::order_glyph(char32_t character, GlyphUse use, bool typed, const ViewFonts& drawn_with,
                                std::vector<GlyphOrder>& orders) {
    for (const FontStyle style : every_font_style) {
        if (use == GlyphUse::body && style != FontStyle::body) continue;
        const ImFont* font = font_of(drawn_with, style);
        if (font == nullptr || font->FindGlyphNoFallback(static_cast<ImWchar>(character)) != nullptr) continue;
        if (ordered_.emplace(character, style).second) orders.push_back({character, style, typed});
    }
}

std::vector<LooseGlyph> FontRebuilder::patch_glyphs(RepaintClock::Clock::time_point now, const ViewFonts& drawn_with) {
    std::vector<GlyphOrder> orders;
    for (const char32_t character : std::exchange(typed_, {})) {
        typed_waiting_.insert(character);
        order_glyph(character, GlyphUse::every_style, true, drawn_with, orders);
    }
    for (const auto& fresh : demand_.take_fresh()) {
        if (others_.size() < max_patched_characters) {
            others_.push_back(fresh);
        } else {
            others_overflow_ = true;
        }
    }
    if (!others_.empty() && now < next_patch_) {
        repaint_.request_after(next_patch_ - now);
    } else if (!others_.empty()) {
        if (!others_overflow_ && patch_budget_.next_start(now) <= now)
            for (const auto& [character, use] : others_) order_glyph(character, use, false, drawn_with, orders);
        others_.clear();
        others_overflow_ = false;
        const bool streaming = now < next_patch_ + patch_spacing_;
        patch_spacing_ = streaming ? std::min<RepaintClock::Clock::duration>(2 * patch_spacing_, time_between_builds)
                                   : RepaintClock::Clock::duration(time_between_patches);
        next_patch_ = now + patch_spacing_;
    }
    patcher_.order(orders);
    auto done = patcher_.take_done();
    spend_on_patches(patcher_.take_cost(), now);
    handed_.clear();
    for (const LooseGlyph& glyph : done) handed_.push_back(glyph.character);
    return done;
}

void FontRebuilder::spend_on_patches(std::chrono::nanoseconds cost, RepaintClock::Clock::time_point now) {
    patch_budget_.spent(cost, now);
    budget_.spent(cost, now);
}

void FontRebuilder::placed(const std::vector<char32_t>& waiting, std::chrono::nanoseconds cost,
                           RepaintClock::Clock::time_point now) {
    spend_on_patches(cost, now);
    for (const char32_t character : waiting)
        if (typed_waiting_.contains(character)) typed_build_due_ = true;
    for (const char32_t character : handed_) typed_waiting_.erase(character);
}

}  // namespace kestrion::gui

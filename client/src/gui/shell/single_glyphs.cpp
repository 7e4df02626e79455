#include "gui/shell/single_glyphs.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "gui/text/drawn_characters.hpp"
#include "platform/thread_cpu_time.hpp"

namespace kestrion::gui {
namespace {

// The styles a character is held for.
bool used_in(FontStyle style, GlyphUse use) { return use == GlyphUse::every_style || style == FontStyle::body; }

// Whether `font` draws `character` with pixels of its own (or draws nothing: no such font).
bool has_pixels(const ImFont* font, char32_t character) {
    if (font == nullptr) return true;
    const ImFontGlyph* found = font->FindGlyphNoFallback(static_cast<ImWchar>(character));
    return found != nullptr && !awaits_pixels(*found);
}

// The fallback faces' files are left out, but not which characters they have: a character's form (an
// emoji a text face has, or its colour picture) is decided as a build decides it.
FontFiles without_fallback_faces(FontFiles files) {
    files.fallback_files = nullptr;
    return files;
}

}  // namespace

SingleGlyphs::SingleGlyphs(const FontFiles& files, const GlyphDemand& demand, RepaintClock& repaint, BuildBudget& builds)
    : demand_(demand), repaint_(repaint), builds_(builds), own_fonts_(without_fallback_faces(files)), patcher_(files, repaint) {}

bool SingleGlyphs::drawn_with_pixels(char32_t character, FontStyle style) const {
    return room_ != nullptr && room_->fonts() != nullptr && has_pixels(font_of(*room_->fonts(), style), character);
}

void SingleGlyphs::spend(std::chrono::nanoseconds cost, Clock::time_point now) {
    budget_.spent(cost, now);
    builds_.spent(cost, now);
}

bool SingleGlyphs::render_here(char32_t character, GlyphUse use, bool by_user, Clock::time_point now) {
    if (room_ == nullptr || room_->fonts() == nullptr) return false;
    const auto cpu_began = platform::thread_cpu_time();
    bool whole = true;
    std::vector<LooseGlyph> glyphs;
    for (const FontStyle style : every_font_style) {
        if (!used_in(style, use) || drawn_with_pixels(character, style) || ordered_.contains({character, style})) continue;
        if (spent_this_frame_ >= time_a_frame) {
            whole = false;
            break;
        }
        if (!here_) here_.emplace(own_fonts_);
        const auto began = Clock::now();
        auto glyph = here_->glyph(character, style);
        spent_this_frame_ += Clock::now() - began;
        if (!glyph) {
            whole = false;   // a fallback face's, or none: the rendering thread knows
            continue;
        }
        glyph->typed = by_user;
        ordered_.emplace(character, style);
        glyphs.push_back(std::move(*glyph));
    }
    if (!glyphs.empty()) {
        const auto waiting = room_->add(std::move(glyphs));
        if (!waiting.empty()) found_no_room(by_user);
        if (!by_user) spend(platform::thread_cpu_time() - cpu_began, now);
    }
    return whole;
}

void SingleGlyphs::met_more() { undrawn_more_ = true; }

void SingleGlyphs::met(char32_t character, GlyphUse use, Clock::time_point now) {
    if (budget_.next_start(now) <= now && render_here(character, use, false, now)) return;
    undrawn_.insert(character);
}

void SingleGlyphs::typed(char32_t character, Clock::time_point now) {
    if (render_here(character, GlyphUse::every_style, true, now)) return;
    typed_.push_back(character);
    keep_room(character);
}

void SingleGlyphs::keep_room(char32_t character) {
    if (room_ == nullptr) return;
    std::vector<GlyphAdvance> advances;
    for (const FontStyle style : every_font_style) {
        if (!room_->lacks(character, style)) continue;
        if (!here_) here_.emplace(own_fonts_);
        if (const auto advance = here_->advance(character, style)) advances.push_back({character, style, *advance});
    }
    room_->reserve(advances);
}

void SingleGlyphs::drawn(char32_t character) {
    // A frame that tells every character it draws tells those the atlas has too.
    const auto held = demand_.held_use(character);
    if (!held || in_view_set_.contains(character)) return;
    for (const FontStyle style : every_font_style) {
        if (used_in(style, *held) && !drawn_with_pixels(character, style)) {
            in_view_set_.insert(character);
            in_view_.push_back(character);
            return;
        }
    }
}

void SingleGlyphs::between_frames(bool new_atlas, Clock::time_point now) {
    spent_this_frame_ = {};
    if (new_atlas) {
        ordered_.clear();
        // What came while the room was full and the build ran gets its chance at the new atlas's room
        // before it brings the next build.
        if (undrawn_since_) undrawn_since_ = now;
    }
    if (!undrawn_since_ && (!undrawn_.empty() || undrawn_more_)) undrawn_since_ = now;
}

void SingleGlyphs::order(char32_t character, GlyphUse use, bool by_user, std::vector<GlyphOrder>& orders) {
    for (const FontStyle style : every_font_style)
        if (used_in(style, use) && !drawn_with_pixels(character, style) && ordered_.emplace(character, style).second)
            orders.push_back({character, style, by_user});
    undrawn_.erase(character);
    if (undrawn_.empty() && !undrawn_more_) undrawn_since_.reset();
}

void SingleGlyphs::order_in_view(Clock::time_point now, std::vector<GlyphOrder>& orders) {
    if (in_view_.empty()) return;
    if (room_full_) {
        // They wait for the build the room's end started; the frames after it tell them again.
        in_view_.clear();
        in_view_set_.clear();
        return;
    }
    if (const auto allowed = budget_.next_start(now); allowed > now) {
        repaint_.request_after(allowed - now);
        return;
    }
    // One batch at a time: where the room runs out, little more is rendered than it takes.
    if (patcher_.busy()) return;
    std::size_t taken = 0;
    while (taken < in_view_.size() && orders.size() < max_ordered_characters) {
        const char32_t character = in_view_[taken++];
        in_view_set_.erase(character);
        if (const auto use = demand_.held_use(character)) order(character, *use, false, orders);
    }
    in_view_.erase(in_view_.begin(), in_view_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void SingleGlyphs::atlas_seen(const ViewFonts& drawn_with) {
    if (drawn_with.body == drawn_body_) return;
    drawn_body_ = drawn_with.body;
    room_taken_over_.reset();
    room_since_.reset();
    room_used_ = {};
    room_full_ = false;
    room_short_ = false;
}

std::vector<LooseGlyph> SingleGlyphs::take_rendered(Clock::time_point now, const ViewFonts& drawn_with) {
    atlas_seen(drawn_with);
    std::vector<GlyphOrder> orders;
    for (const char32_t character : std::exchange(typed_, {})) {
        typed_waiting_.insert(character);
        order(character, GlyphUse::every_style, true, orders);
    }
    patcher_.order(orders);
    auto done = patcher_.take_done();
    spend(patcher_.take_cost(), now);
    orders.clear();
    order_in_view(now, orders);
    patcher_.order(orders);
    handed_.clear();
    for (const LooseGlyph& glyph : done) handed_.push_back(glyph.character);
    return done;
}

void SingleGlyphs::found_no_room(bool by_user) {
    if (by_user) {
        typed_found_no_room_ = true;
        return;
    }
    room_full_ = true;
    room_short_ = room_short_ || room_build_for_ != drawn_body_;
}

void SingleGlyphs::placed(const std::vector<char32_t>& waiting, std::chrono::nanoseconds cost, Clock::time_point now,
                          AtlasPatches::Room room) {
    spend(cost, now);
    for (const char32_t character : waiting) found_no_room(typed_waiting_.contains(character));
    for (const char32_t character : handed_) typed_waiting_.erase(character);
    // What the new atlas took over from the last one's room is no part of how fast it fills.
    if (!room_taken_over_) room_taken_over_ = room.used;
    if (!room_since_ && room.used > *room_taken_over_) room_since_ = now;
    room_used_ = room;
    if (room_build_for_ != drawn_body_ && 2 * room.used >= room.rows) room_short_ = true;
}

double SingleGlyphs::room_rows_a_second(Clock::time_point now) const {
    if (!room_since_ || !room_taken_over_) return 0;
    const std::chrono::duration<double> measured = std::max<Clock::duration>(now - *room_since_, least_room_period);
    return (room_used_.used - *room_taken_over_) / measured.count();
}

SingleGlyphs::Wanted SingleGlyphs::wanted() const {
    return {.at_once = typed_found_no_room_, .room = room_short_, .undrawn = undrawn_since_};
}

void SingleGlyphs::build_started() {
    typed_found_no_room_ = false;
    room_short_ = false;
    room_build_for_ = drawn_body_;
    undrawn_.clear();
    undrawn_more_ = false;
    undrawn_since_.reset();
}

}  // namespace kestrion::gui

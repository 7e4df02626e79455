#include "gui/text/glyph_demand.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <unicode/utf8.h>

#include "gui/text/presentation_slots.hpp"

namespace kestrion::gui {
namespace {

constexpr char32_t code_point_count = 0x110000;
constexpr char32_t first_printable = 0x20;
constexpr std::uint64_t ascii_mask = 0x8080808080808080ULL;   // the high bit of each byte

}  // namespace

GlyphDemand::GlyphDemand(Coverage has_face)
    : has_face_(std::move(has_face)),
      built_in_(code_point_count),
      faceless_(code_point_count),
      refused_(code_point_count) {
    // Control characters are never drawn; ASCII is always in the built-in ranges.
    add_built_in(0, 0x7F);
}

void GlyphDemand::add_built_in(char32_t first, char32_t last) {
    for (char32_t c = first; c <= last && c < code_point_count; ++c) built_in_[c] = true;
}

bool GlyphDemand::counts(char32_t character) {
    if (faceless_[character]) return false;
    if (!has_face_ || has_face_(character)) return true;
    faceless_[character] = true;
    return false;
}

bool GlyphDemand::may_hold(char32_t character) const {
    return character < code_point_count && character >= first_printable && !built_in_[character];
}

void GlyphDemand::meet(Extra& extra, GlyphUse use) {
    recency_.splice(recency_.begin(), recency_, extra.recency);
    if (use == GlyphUse::every_style && !extra.every_style) {
        extra.every_style = true;
        news_ = true;
        freshly(*extra.recency, use);
    }
}

void GlyphDemand::freshly(char32_t character, GlyphUse use) {
    if (fresh_.size() < max_fresh_characters) {
        fresh_.push_back({character, use});
    } else {
        fresh_dropped_ = true;
    }
}

GlyphDemand::Extra& GlyphDemand::enter(char32_t character, GlyphUse use) {
    recency_.push_front(character);
    news_ = true;
    freshly(character, use);
    return extra_.emplace(character, Extra{recency_.begin(), use == GlyphUse::every_style}).first->second;
}

void GlyphDemand::let_go_oldest() {
    extra_.erase(recency_.back());
    recency_.pop_back();
    let_go_ = true;
}

void GlyphDemand::make_room() {
    while (extra_.size() >= max_extra_characters) {
        let_go_oldest();
        // It may be on the screen still: the next frame tells what is, before a build leaves it out.
        refresh_due_ = true;
    }
}

void GlyphDemand::hold(char32_t character, GlyphUse use) {
    if (!may_hold(character)) return;
    if (const auto held = extra_.find(character); held != extra_.end()) {
        meet(held->second, use);
        return;
    }
    if (!counts(character)) return;
    make_room();
    enter(character, use);
}

void GlyphDemand::drawn(char32_t character, GlyphUse use) {
    if (!may_hold(character)) return;
    if (const auto held = extra_.find(character); held != extra_.end()) {
        if (report_ == DrawnReport::every) held->second.shown_in = refresh_;
        meet(held->second, use);
        return;
    }
    if (refused_[character] || !counts(character)) return;
    GlyphUse& wanted = wanted_.try_emplace(character, use).first->second;
    if (use == GlyphUse::every_style) wanted = use;
    if (report_ != DrawnReport::every) refresh_due_ = true;
}

// Each character the telling frame drew that is not held takes the place of the oldest one that frame
// did not draw; once only drawn ones are left, the rest are refused.
void GlyphDemand::take_back_drawn() {
    for (const auto& [character, use] : wanted_) {
        if (const auto held = extra_.find(character); held != extra_.end()) {
            meet(held->second, use);   // met again meanwhile
            continue;
        }
        if (extra_.size() >= max_extra_characters) {
            if (extra_.at(recency_.back()).shown_in == refresh_) {
                refused_[character] = true;
                continue;
            }
            let_go_oldest();
        }
        enter(character, use).shown_in = refresh_;
    }
    wanted_.clear();
}

DrawnReport GlyphDemand::after_frame() {
    if (report_ == DrawnReport::every) take_back_drawn();
    if (refresh_due_) {
        refresh_due_ = false;
        ++refresh_;
        std::fill(refused_.begin(), refused_.end(), false);
        report_ = DrawnReport::every;
    } else {
        report_ = let_go_ ? DrawnReport::missing : DrawnReport::none;
    }
    return report_;
}

void GlyphDemand::note(char32_t character, GlyphUse use) {
    // The slots' block is the atlas's own; a text's characters there draw as the replacement glyph.
    if (!in_presentation_slots(character)) hold(character, use);
}

void GlyphDemand::note(std::string_view utf8, GlyphUse use) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        // The common case, ASCII, needs no glyph beyond the built-in ones: skipped a word at a time.
        std::uint64_t word = 0;
        if (length - i >= static_cast<std::int32_t>(sizeof word)) {
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & ascii_mask) == 0) {
                i += static_cast<std::int32_t>(sizeof word);
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const auto start = static_cast<std::size_t>(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;
        note(static_cast<char32_t>(c), use);
        // The measuring helpers draw the pair as the slot; a text field draws it as written.
        const ShownCharacter shown = shown_character_at(utf8, start);
        if (shown.code_point != static_cast<char32_t>(c) && in_presentation_slots(shown.code_point))
            hold(shown.code_point, use);
    }
}

std::optional<GlyphUse> GlyphDemand::held_use(char32_t character) const {
    const auto held = extra_.find(character);
    if (held == extra_.end()) return std::nullopt;
    return held->second.every_style ? GlyphUse::every_style : GlyphUse::body;
}

GlyphRequest GlyphDemand::take_request() {
    news_ = false;
    GlyphRequest request;
    for (const auto& [character, extra] : extra_)
        (extra.every_style ? request.every_style : request.body_only).push_back(character);
    std::sort(request.every_style.begin(), request.every_style.end());
    std::sort(request.body_only.begin(), request.body_only.end());
    return request;
}

}  // namespace kestrion::gui

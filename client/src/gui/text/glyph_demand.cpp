#include "gui/text/glyph_demand.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/utf8.h>

namespace kestrion::gui {
namespace {

constexpr char32_t code_point_count = 0x110000;
constexpr char32_t first_printable = 0x20;
constexpr std::uint64_t ascii_mask = 0x8080808080808080ULL;   // the high bit of each byte

}  // namespace

GlyphDemand::GlyphDemand() : in_every_style_(code_point_count), in_body_(code_point_count) {
    // Control characters are never drawn; ASCII is always in the built-in ranges.
    add_built_in(0, 0x7F);
}

void GlyphDemand::add_built_in(char32_t first, char32_t last) {
    for (char32_t c = first; c <= last && c < code_point_count; ++c) {
        in_every_style_[c] = true;
        in_body_[c] = true;
    }
}

void GlyphDemand::note(char32_t character, GlyphUse use) {
    if (character >= code_point_count || character < first_printable) return;
    if (in_every_style_[character]) return;
    if (use == GlyphUse::body && in_body_[character]) return;
    if (every_style_.size() + body_only_.size() >= max_extra_characters) return;
    if (use == GlyphUse::every_style) {
        in_every_style_[character] = true;
        if (in_body_[character]) std::erase(body_only_, character);
        every_style_.push_back(character);
    } else {
        body_only_.push_back(character);
    }
    in_body_[character] = true;
    news_ = true;
}

void GlyphDemand::note(std::string_view utf8, GlyphUse use) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        // The common case, ASCII, needs no glyph beyond the built-in ones: skipped a word at a time, as
        // the whole of every visible message is noted each frame.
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
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) note(static_cast<char32_t>(c), use);
    }
}

GlyphRequest GlyphDemand::take_request() {
    news_ = false;
    GlyphRequest request{every_style_, body_only_};
    std::sort(request.every_style.begin(), request.every_style.end());
    std::sort(request.body_only.begin(), request.body_only.end());
    return request;
}

}  // namespace kestrion::gui

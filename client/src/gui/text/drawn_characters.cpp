#include "gui/text/drawn_characters.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <unicode/utf8.h>

namespace kestrion::gui {
namespace {

constexpr char32_t first_told_character = 0x80;
constexpr std::uint64_t word_high_bits = 0x8080808080808080ULL;   // a byte's high bit marks a non-ASCII one

// Texture coordinates no glyph with pixels has: the mark of one that awaits them.
constexpr float awaiting_pixels_mark = -1.0F;

struct DrawnTelling {
    DrawnCharacters* keeper = nullptr;
    DrawnReport report = DrawnReport::none;
};

DrawnTelling current_telling;

// The body style is the atlas's first font, the toolkit's default (fonts.cpp): message text is drawn in
// it, and its characters are held for that style alone.
GlyphUse use_of_font(const ImFont& font) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImFont* body = io.FontDefault != nullptr ? io.FontDefault : io.Fonts->Fonts[0];
    return &font == body ? GlyphUse::body : GlyphUse::every_style;
}

}  // namespace

bool awaits_pixels(const ImFontGlyph& glyph) { return !glyph.Visible && glyph.U0 == awaiting_pixels_mark; }

void mark_awaiting_pixels(ImFontGlyph& glyph) {
    glyph.Visible = 0;
    glyph.U0 = glyph.V0 = glyph.U1 = glyph.V1 = awaiting_pixels_mark;
}

void tell_drawn_characters(DrawnCharacters* keeper, DrawnReport report) {
    current_telling = {keeper, keeper != nullptr ? report : DrawnReport::none};
}

DrawnReport drawn_report() { return current_telling.report; }

void tell_drawn_glyph(const ImFont& font, char32_t character) {
    if (current_telling.report == DrawnReport::none || character < first_told_character) return;
    if (current_telling.report == DrawnReport::missing) {
        const ImFontGlyph* found = font.FindGlyphNoFallback(static_cast<ImWchar>(character));
        if (found != nullptr && !awaits_pixels(*found)) return;
    }
    current_telling.keeper->drawn(character, use_of_font(font));
}

void tell_drawn_text(std::string_view text) {
    if (current_telling.report == DrawnReport::none) return;
    const ImFont& font = *ImGui::GetFont();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t at = 0;
    while (at < length) {
        std::uint64_t word = 0;
        if (length - at >= static_cast<std::int32_t>(sizeof word)) {
            std::memcpy(&word, bytes + at, sizeof word);
            if ((word & word_high_bits) == 0) {
                at += static_cast<std::int32_t>(sizeof word);
                continue;
            }
        }
        if (bytes[at] < first_told_character) {
            ++at;
            continue;
        }
        UChar32 character = 0;
        U8_NEXT(bytes, at, length, character);
        // The toolkit draws bytes that are no character as the replacement glyph, which the atlas has.
        if (character >= 0) tell_drawn_glyph(font, static_cast<char32_t>(character));
    }
}

}  // namespace kestrion::gui

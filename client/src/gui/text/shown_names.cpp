#include "gui/text/shown_names.hpp"

#include <array>
#include <cstdint>

#include <unicode/utf8.h>

#include "gui/text/bidi_text.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view first_strong_isolate = "\u2068";
constexpr std::string_view pop_directional_isolate = "\u2069";

// The Unicode abbreviations of U+202A-202E, then of U+2066-2069.
constexpr std::array<std::string_view, 5> embedding_abbreviations{"LRE", "RLE", "PDF", "LRO", "RLO"};
constexpr std::array<std::string_view, 4> isolate_abbreviations{"LRI", "RLI", "FSI", "PDI"};

std::string_view abbreviation_of(char32_t control) {
    if (control >= 0x202A && control <= 0x202E) return embedding_abbreviations[control - 0x202A];
    return isolate_abbreviations[control - 0x2066];
}

// `text` with each control replaced by what `replace` gives for it; valid or not, other bytes stay.
template <typename Replace>
std::string with_controls_replaced(std::string_view text, Replace replace) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = index;
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        const auto piece = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
        if (code_point >= 0 && is_direction_control(static_cast<char32_t>(code_point)))
            out += replace(static_cast<char32_t>(code_point));
        else
            out += piece;
    }
    return out;
}

// Every control is three UTF-8 bytes starting E2 80 or E2 81: most names have no E2 byte at all.
bool may_hold_controls(std::string_view text) { return text.find('\xE2') != std::string_view::npos; }

}  // namespace

bool is_direction_control(char32_t code_point) {
    return (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string without_direction_controls(std::string_view text) {
    if (!may_hold_controls(text)) return std::string(text);
    return with_controls_replaced(text, [](char32_t) { return std::string_view(); });
}

std::string with_direction_controls_marked(std::string_view text) {
    if (!may_hold_controls(text)) return std::string(text);
    return with_controls_replaced(text, [](char32_t control) {
        return "\u2039" + std::string(abbreviation_of(control)) + "\u203A";
    });
}

std::string isolated(std::string_view text) {
    if (!needs_display_order(text)) return std::string(text);
    return std::string(first_strong_isolate) + std::string(text) + std::string(pop_directional_isolate);
}

std::string name_as_shown(std::string_view name) { return isolated(without_direction_controls(name)); }

std::string file_name_as_shown(std::string_view name) { return isolated(with_direction_controls_marked(name)); }

}  // namespace kestrion::gui

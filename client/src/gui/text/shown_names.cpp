#include "gui/text/shown_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "gui/text/bidi_text.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view first_strong_isolate = "\u2068";
constexpr std::string_view left_to_right_isolate = "\u2066";
constexpr std::string_view left_to_right_override = "\u202D";
constexpr std::string_view pop_directional_formatting = "\u202C";
constexpr std::string_view pop_directional_isolate = "\u2069";
constexpr std::string_view mark_opening = "\u2039";
constexpr std::string_view mark_closing = "\u203A";

constexpr char32_t left_to_right_mark = 0x200E;
constexpr char32_t right_to_left_mark = 0x200F;
constexpr char32_t arabic_letter_mark = 0x061C;

// The Unicode abbreviations of U+202A-202E, then of U+2066-2069.
constexpr std::array<std::string_view, 5> embedding_abbreviations{"LRE", "RLE", "PDF", "LRO", "RLO"};
constexpr std::array<std::string_view, 4> isolate_abbreviations{"LRI", "RLI", "FSI", "PDI"};

bool is_embedding_or_override(char32_t code_point) { return code_point >= 0x202A && code_point <= 0x202E; }

// What ends a paragraph or a segment for the bidi algorithm (its classes B and S), and so the override
// that holds a file name in stored order, or breaks its line, and what is drawn as nothing, with the
// Unicode name's abbreviation: in a file name or a link each is shown.
struct Separator {
    char32_t code_point;
    std::string_view abbreviation;
};
constexpr std::array<Separator, 21> separators{{{0x09, "TAB"},
                                                {0x0A, "LF"},
                                                {0x0B, "VT"},
                                                {0x0D, "CR"},
                                                {0x1C, "FS"},
                                                {0x1D, "GS"},
                                                {0x1E, "RS"},
                                                {0x1F, "US"},
                                                {0x85, "NEL"},
                                                {0x2028, "LS"},
                                                {0x2029, "PS"},
                                                // and what takes no room: "exa‹ZWSP›mple.org" is not
                                                // example.org
                                                {0xAD, "SHY"},
                                                {0x200B, "ZWSP"},
                                                {0x200C, "ZWNJ"},
                                                {0x200D, "ZWJ"},
                                                {0x2060, "WJ"},
                                                {0x2061, "FA"},
                                                {0x2062, "IT"},
                                                {0x2063, "IS"},
                                                {0x2064, "IP"},
                                                {0xFEFF, "ZWNBSP"}}};

const Separator* separator_of(char32_t code_point) {
    const auto found = std::find_if(separators.begin(), separators.end(),
                                    [&](const Separator& each) { return each.code_point == code_point; });
    return found == separators.end() ? nullptr : &*found;
}

std::string_view abbreviation_of(char32_t control) {
    if (const auto* separator = separator_of(control)) return separator->abbreviation;
    if (is_embedding_or_override(control)) return embedding_abbreviations[control - 0x202A];
    if (control == left_to_right_mark) return "LRM";
    if (control == right_to_left_mark) return "RLM";
    if (control == arabic_letter_mark) return "ALM";
    if (control >= 0x2066 && control <= 0x2069) return isolate_abbreviations[control - 0x2066];
    return {};
}

// A mark with no abbreviation of its own (U+070F SYRIAC ABBREVIATION MARK, an unassigned code point) is
// shown by its number: ‹U+05FF›.
std::string mark_text(char32_t control) {
    if (const auto abbreviation = abbreviation_of(control); !abbreviation.empty()) return std::string(abbreviation);
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(control));
    return number;
}

bool is_marked(char32_t code_point, MarkedControls which) {
    if (which == MarkedControls::embeddings) return is_embedding_or_override(code_point);
    return is_direction_control(code_point) || is_direction_mark(code_point);
}

bool is_shown_as_mark(char32_t code_point, MarkedControls which) {
    return is_marked(code_point, which) || (which == MarkedControls::every_control && separator_of(code_point));
}

// The embeddings and overrides are three UTF-8 bytes starting E2 80. The marks are spread over the
// right-to-left scripts, and the separators are one byte below 0x20 or outside ASCII: a text of ASCII
// letters, the common case, holds none of them.
bool may_hold_controls(std::string_view text, MarkedControls which) {
    if (which == MarkedControls::embeddings) return text.find('\xE2') != std::string_view::npos;
    return std::any_of(text.begin(), text.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value >= 0x80 || (value < 0x20 && separator_of(value) != nullptr);
    });
}

// Calls `each(code_point, piece)` for each character of `text` (a piece that is no valid UTF-8 comes
// with a negative code point), in order.
template <typename Each>
void for_each_character(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = index;
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        each(code_point, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
}

}  // namespace

bool is_direction_control(char32_t code_point) {
    return is_embedding_or_override(code_point) || (code_point >= 0x2066 && code_point <= 0x2069);
}

bool is_direction_mark(char32_t code_point) {
    if (code_point == left_to_right_mark) return true;
    const auto code = static_cast<UChar32>(code_point);
    const auto direction = u_charDirection(code);
    if (direction != U_RIGHT_TO_LEFT && direction != U_RIGHT_TO_LEFT_ARABIC) return false;
    // What draws nothing (a format character, or one fonts are told to leave out), and what has no
    // character of its own: a code point not assigned yet, which no font draws, takes the direction of
    // its block (those of Hebrew, Arabic, Syriac, N'Ko... are right to left), and a private-use one has
    // whatever face a font happens to give it.
    const auto type = u_charType(code);
    return type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
           u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::string without_direction_controls(std::string_view text) {
    if (!may_hold_controls(text, MarkedControls::every_control)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_character(text, [&out](UChar32 code_point, std::string_view piece) {
        if (code_point < 0 || !is_marked(static_cast<char32_t>(code_point), MarkedControls::every_control)) out += piece;
    });
    return out;
}

std::size_t MarkedText::original_offset(std::size_t offset) const {
    // The last mark that starts at or before `offset`.
    const auto after = std::upper_bound(marks.begin(), marks.end(), offset, [](std::size_t at, const Mark& mark) { return at < mark.at; });
    if (after == marks.begin()) return offset;
    const Mark& mark = *(after - 1);
    if (offset < mark.at + mark.length) return mark.original_at;
    return offset - (mark.at + mark.length) + mark.original_at + mark.original_length;
}

std::optional<MarkedText> marked_controls(std::string_view text, MarkedControls which) {
    if (!may_hold_controls(text, which)) return std::nullopt;
    MarkedText marked;
    std::size_t original_at = 0;
    for_each_character(text, [&](UChar32 code_point, std::string_view piece) {
        if (code_point >= 0 && is_shown_as_mark(static_cast<char32_t>(code_point), which)) {
            const auto at = marked.text.size();
            marked.text += mark_opening;
            marked.text += mark_text(static_cast<char32_t>(code_point));
            marked.text += mark_closing;
            marked.marks.push_back({at, marked.text.size() - at, original_at, piece.size()});
        } else {
            marked.text += piece;
        }
        original_at += piece.size();
    });
    if (marked.marks.empty()) return std::nullopt;
    return marked;
}

std::string with_direction_controls_marked(std::string_view text) {
    auto marked = marked_controls(text, MarkedControls::every_control);
    return marked ? std::move(marked->text) : std::string(text);
}

std::string isolated(std::string_view text) {
    if (!needs_display_order(text)) return std::string(text);
    return std::string(first_strong_isolate) + std::string(text) + std::string(pop_directional_isolate);
}

std::string as_written(std::string_view text) {
    if (!needs_display_order(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 12);
    out += left_to_right_isolate;
    out += left_to_right_override;
    out += text;
    out += pop_directional_formatting;
    out += pop_directional_isolate;
    return out;
}

std::string name_as_shown(std::string_view name) { return isolated(without_direction_controls(name)); }

std::string file_name_as_shown(std::string_view name) { return as_written(with_direction_controls_marked(name)); }

}  // namespace kestrion::gui

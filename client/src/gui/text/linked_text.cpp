/*
 * Splits a text in one pass: linked_text finds the cuts and hands each stretch to add_piece, which
 * turns it into at most three views that, joined in order, give the text back unchanged.
 */
#include "gui/text/linked_text.hpp"

#include <unicode/utf8.h>

#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view trailing_punctuation = ",.!?)]}:;";

bool starts_with_web_scheme(std::string_view text) {
    return text.starts_with("https://") || text.starts_with("http://");
}

void add_piece(std::vector<TextPiece>& pieces, std::string_view piece) {
    const auto trimmed = trim_white_space(piece);
    auto address = trimmed;
    // A piece of nothing but punctuation or white space ends up empty here and so stays plain.
    while (!address.empty() && trailing_punctuation.find(address.back()) != std::string_view::npos)
        address.remove_suffix(1);
    if (!starts_with_web_scheme(address)) {
        pieces.push_back({piece, false});
        return;
    }
    pieces.push_back({address, true});
    // Both lengths count from the start of the piece: its only white space is at its end.
    if (address.size() < trimmed.size()) pieces.push_back({trimmed.substr(address.size()), false});
    // The white space that ended the piece follows as it is: a line end after a link still ends the line.
    if (trimmed.size() < piece.size()) pieces.push_back({piece.substr(trimmed.size()), false});
}

}  // namespace

std::vector<TextPiece> linked_text(std::string_view text) {
    std::vector<TextPiece> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t piece_start = 0;
    for (std::int32_t index = 0; index < length;) {
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        // U8_NEXT has already moved the index past the character, so the cut falls after the white
        // space; a malformed sequence gives a negative value and stays inside its piece.
        if (code_point >= 0 && is_white_space(static_cast<char32_t>(code_point))) {
            add_piece(pieces, text.substr(piece_start, static_cast<std::size_t>(index) - piece_start));
            piece_start = static_cast<std::size_t>(index);
        }
    }
    if (piece_start < text.size()) add_piece(pieces, text.substr(piece_start));
    return pieces;
}

}  // namespace kestrion::gui

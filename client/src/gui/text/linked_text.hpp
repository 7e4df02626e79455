#pragma once
// How a message's text splits into plain pieces and web links. The text is cut after every white-space
// character; a piece that, without its white space and trailing punctuation, begins with "https://" or
// "http://" is a link (those two lower-case prefixes only), the punctuation and the white space that
// ended the piece following it as plain text. Pieces are views into the text, in order.

#include <string_view>
#include <vector>

namespace kestrion::gui {

struct TextPiece {
    std::string_view text;
    bool link = false;
};

std::vector<TextPiece> linked_text(std::string_view text);

}  // namespace kestrion::gui

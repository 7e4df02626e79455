#pragma once
// The second step of laying out a message: the lines of every paragraph that holds right-to-left
// letters or controls turned into the order their words stand on the screen (see bidi_text.hpp), the
// paragraph read as one whole: its controls reach over its wrapped lines and no further. A paragraph
// that reads right to left stands against the right edge. Other paragraphs are left as they are.

#include <cstddef>
#include <string_view>
#include <vector>

#include "gui/text/text_layout.hpp"

namespace kestrion::gui {

// `paragraph_lines` holds the first line of every paragraph, then the number of lines.
void put_in_display_order(std::string_view text, TextLayout& layout, const std::vector<std::size_t>& paragraph_lines);

}  // namespace kestrion::gui

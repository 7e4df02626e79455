#pragma once
// Hebrew and Arabic shown right to left, for the screen only: the stored and sent text stays as it was
// written. The toolkit draws characters left to right as given, so a line holding right-to-left
// letters is put in display order here (Unicode's bidirectional algorithm, ICU's ubidi) and Arabic
// letters take their joined presentation forms (u_shapeArabic). Scripts that need shaping beyond that
// (Devanagari and the other Indic scripts) are drawn as the characters come.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion::gui {

// Whether `text` holds a right-to-left letter or direction mark. Most texts hold none and are drawn
// as they are.
bool needs_display_order(std::string_view text);

// Whether the first strong letter of `paragraph` reads right to left.
bool reads_right_to_left(std::string_view paragraph);

// One line of text in display order, Arabic joined, read in a paragraph of the given direction; a line
// that does not need it comes back unchanged.
std::string display_order(std::string_view line, bool paragraph_right_to_left);

// The words of one line (each a piece of it, in reading order) as they stand on the screen: `visual`
// lists their indices from left to right, and `right_to_left` tells, per word, whether its own letters
// read right to left (then `display_order` turns it).
struct WordOrder {
    std::vector<std::size_t> visual;
    std::vector<bool> right_to_left;
};
WordOrder word_order(const std::vector<std::string_view>& words, bool paragraph_right_to_left);

}  // namespace kestrion::gui

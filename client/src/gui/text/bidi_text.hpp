#pragma once
// Hebrew and Arabic shown right to left, for the screen only: the stored and sent text stays as it was
// written. The toolkit draws characters left to right as given, so a line holding right-to-left
// letters is put in display order here (Unicode's bidirectional algorithm, ICU's ubidi) and Arabic
// letters take their joined presentation forms (u_shapeArabic). Scripts that need shaping beyond that
// (Devanagari and the other Indic scripts) are drawn as the characters come.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UBiDi;

namespace kestrion::gui {

// Whether `text` holds a right-to-left letter or direction mark. Most texts hold none and are drawn
// as they are.
bool needs_display_order(std::string_view text);

// Whether the first strong letter of `paragraph` reads right to left; letters inside an isolate
// (U+2066-2068 up to its U+2069) do not count, as the algorithm's rules for a paragraph say.
bool reads_right_to_left(std::string_view paragraph);

// One line of text in display order, Arabic joined, read in a paragraph of the given direction; a line
// that does not need it comes back unchanged. The line is a paragraph of its own: nothing in it reaches
// past its end.
std::string display_order(std::string_view line, bool paragraph_right_to_left);

// A paragraph laid out in pieces (its words and the white space between them) over one or more lines,
// read as one whole: an embedding or override holds across the paragraph's wrapped lines and ends with
// the paragraph, whatever the width it was wrapped at. Its direction is its first strong letter's.
class ParagraphOrder {
public:
    // `parts` in reading order, together the whole paragraph; each holds its own letters or white space.
    // A part marked in `as_written` (a link) keeps its letters in stored order and stands as an isolate.
    ParagraphOrder(const std::vector<std::string_view>& parts, const std::vector<bool>& as_written = {});
    ~ParagraphOrder();
    ParagraphOrder(const ParagraphOrder&) = delete;
    ParagraphOrder& operator=(const ParagraphOrder&) = delete;

    bool right_to_left() const;

    // The parts [first, end) as one line of the screen, as pieces left to right. A part whose letters
    // stand at one level (nearly all) is one piece; one whose letters the algorithm sets at several
    // ("[Kestrion" in a right-to-left line: the bracket right to left, the word left to right) is a
    // piece for each, and those need not stand side by side. `shown` holds the piece's text in display
    // order where that differs from the part's bytes. A part that shows nothing (a lone direction mark)
    // takes no piece.
    struct Piece {
        std::size_t part = 0;   // from `first`
        std::optional<std::string> shown;
    };
    std::vector<Piece> line(std::size_t first, std::size_t end) const;

private:
    // The units [begin, end) of `text_`, all at one level, in display order.
    std::string shown_units(std::int32_t begin, std::int32_t end) const;

    std::vector<std::string_view> parts_;
    std::u16string text_;                  // the parts joined, Arabic shaped part by part
    std::vector<std::int32_t> starts_;     // each part's first unit in `text_`, then its length
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> paragraph_;
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> line_;    // reused for each line
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> piece_;   // and each piece of one
};

}  // namespace kestrion::gui

#pragma once
// Names (of servers, channels, people), attachment file names, links and message text as they are
// drawn, so that nothing another person writes reads as something else.
//
// A name is a label, not a paragraph its author may steer: the explicit embedding, override and isolate
// controls (U+202A-202E, U+2066-2069) it holds are not honoured, or a name could turn the text drawn
// after it ("invoice" U+202E "gnp.exe" reading as "invoiceexe.png"). Nor are the implicit marks: one at
// the front would make the name's isolate right-to-left and turn its words round ("\u200FLee Bob"
// reading as someone else's "Bob Lee"). An implicit mark is whatever shows no letter of its own yet
// counts as a strong letter, the unassigned code points of the right-to-left blocks among them
// ("\u05FFbour\u05FFHar" drew as "Har  bour"). Names leave them out and are isolated from what is drawn
// beside them, in the direction of their first letter.
//
// A file name and a link are judged by the order of their letters: they are drawn as written, left to
// right in stored order, every control and every implicit mark (which turns a neighbouring run as a
// letter of its direction would: "\u200Fpng\u200F.exe" read "exe.png") shown as a visible mark, and
// isolated from the text around them.
//
// In message text, an embedding or override (U+202A-202E) is shown as a mark, as code editors show them
// since Trojan Source (CVE-2021-42574): it could otherwise turn letters across words into other words.
// The implicit marks and the isolates keep working there, since people who write Hebrew and Arabic use
// them, and alone they cannot turn a run of Latin letters round.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion::gui {

// The explicit controls a name does not get to use.
bool is_direction_control(char32_t code_point);

// The implicit marks: U+200E LEFT-TO-RIGHT MARK, and every code point that shows no letter of its own
// yet is a strong right-to-left letter to the bidi algorithm, as ICU's tables say (their defaults for
// unassigned code points included): one that draws nothing (U+200F RIGHT-TO-LEFT MARK, U+061C ARABIC
// LETTER MARK, U+070F SYRIAC ABBREVIATION MARK), and one unassigned or for private use (U+05FF,
// U+07FB, U+086F, U+1EEF2 and the rest of the right-to-left blocks' free places).
bool is_direction_mark(char32_t code_point);

// `text` without the explicit controls and the implicit marks.
std::string without_direction_controls(std::string_view text);

// Which controls `marked_controls` shows as marks.
enum class MarkedControls {
    embeddings,      // U+202A-202E: message text
    every_control,   // those, the isolates and the implicit marks: file names and links
};

// A text with controls replaced by their abbreviations between angle quotes, as "‹RLO›", and where each
// mark stands, so that a place in it is a place in the text it came from.
struct MarkedText {
    struct Mark {
        std::size_t at;            // in `text`
        std::size_t length;
        std::size_t original_at;   // the control's, in the text it came from
        std::size_t original_length;
    };
    std::string text;
    std::vector<Mark> marks;

    // The offset in the text it came from of what stands at `offset` of `text` (inside a mark: its
    // control's).
    std::size_t original_offset(std::size_t offset) const;
};

// None when `text` holds no control of the kind (the common case, found by a byte search).
std::optional<MarkedText> marked_controls(std::string_view text, MarkedControls which);

// Every control and implicit mark shown as a mark.
std::string with_direction_controls_marked(std::string_view text);

// `text` between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE when it holds
// right-to-left letters; unchanged otherwise (the common case costs nothing).
std::string isolated(std::string_view text);

// `text` (which holds no controls of its own) in the order its letters are stored, left to right,
// whatever they are, and isolated from its neighbours: between U+2066 LEFT-TO-RIGHT ISOLATE and U+202D
// LEFT-TO-RIGHT OVERRIDE, then U+202C POP DIRECTIONAL FORMATTING and U+2069, when it holds
// right-to-left letters. Arabic letters in such a stretch keep their own forms: joined, they would
// point away from the letters they join.
std::string as_written(std::string_view text);

// A name ready to be drawn alone or within a line of our own words.
std::string name_as_shown(std::string_view name);
std::string file_name_as_shown(std::string_view name);

}  // namespace kestrion::gui

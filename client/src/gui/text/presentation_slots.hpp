#pragma once
// A character with both a text and an emoji form (❤, ☀, 😀) is drawn in the form that a variation
// selector after it asks for: U+FE0F the colour emoji, U+FE0E the text glyph. The toolkit draws one
// glyph for each code point, so the form a character does not take by itself has a code point of its
// own, its presentation slot, in a private-use block: the atlas puts that form's glyph there, and the
// measuring and drawing helpers read "character + selector" as the slot. Text is kept and sent as
// written; slots exist only between the measuring helpers and the atlas.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrion::gui {

inline constexpr char32_t text_presentation_selector = 0xFE0E;
inline constexpr char32_t emoji_presentation_selector = 0xFE0F;

// The private-use code points the slots take. A text's own characters in this block are drawn as the
// replacement character: here they would show some emoji instead.
inline constexpr char32_t first_presentation_slot = 0xE000;
inline constexpr char32_t presentation_slot_end = 0xE800;
constexpr bool in_presentation_slots(char32_t c) { return c >= first_presentation_slot && c < presentation_slot_end; }

// The slot `base` is drawn in when `selector` follows it; none when the selector asks for the form the
// character takes anyway, or when it has no other form.
std::optional<char32_t> presentation_slot(char32_t base, char32_t selector);

// The character whose other form `slot` holds, and whether that form is the colour emoji.
struct SlotForm {
    char32_t base = 0;
    bool colour = false;
};
std::optional<SlotForm> slot_form(char32_t slot);

// One character of a text as it is drawn: a slot where a selector changes the character's form (the
// selector is passed over with it), the replacement character for invalid bytes, code points past
// Unicode and a text's own characters in the slots' block.
struct ShownCharacter {
    char32_t code_point = 0;
    std::size_t next = 0;   // the byte after the character (and its selector)
};
ShownCharacter shown_character_at(std::string_view text, std::size_t offset);

// Whether `text` is to go through `with_presentation_slots`: it holds a selector or a character of the
// slots' block (a byte search, cheap on every text).
bool needs_presentation_slots(std::string_view text);

// `text` as `shown_character_at` reads it, written out again: every "character + selector" that changes
// the character's form as its slot, anything unreadable as the replacement character.
std::string with_presentation_slots(std::string_view text);

}  // namespace kestrion::gui

/*
 * Turns "character + selector" pairs into slots and slots back into characters, both through one
 * sorted table in which a character's position is its slot's offset. Rewriting a text repeats
 * shown_character_at, which decodes one character, looks for a selector's bytes behind it and asks
 * presentation_slot for the slot. The table is built from ICU's properties on first use, so a
 * slot's number holds only for the same ICU data.
 */
#include "gui/text/presentation_slots.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrion::gui {
namespace {

constexpr char32_t replacement_glyph_character = 0xFFFD;
// Every character with an emoji form lies below this (Unicode 15: the last is in U+1FAxx).
constexpr char32_t emoji_characters_end = 0x20000;
// The UTF-8 of U+FE0E and U+FE0F: EF B8 8E, EF B8 8F.
constexpr unsigned char selector_lead = 0xEF;
constexpr unsigned char selector_middle = 0xB8;
constexpr unsigned char text_selector_last = 0x8E;
constexpr unsigned char emoji_selector_last = 0x8F;
constexpr std::size_t selector_bytes = 3;
// The UTF-8 of the slots' block, U+E000 to U+E7FF: EE 80 80 to EE 9F BF.
constexpr unsigned char slot_block_lead = 0xEE;
// Each second byte spans 64 code points, so the 32 values from 80 to 9F cover the block's 2048.
constexpr unsigned char slot_block_second_first = 0x80;
constexpr unsigned char slot_block_second_last = 0x9F;
static_assert(presentation_slot_end == 0xE800, "the byte test above follows the block");

// The characters that have an emoji form, ascending: the n-th has slot first_presentation_slot + n.
const std::vector<char32_t>& slotted_characters() {
    // The ascending scan gives the order that the binary search needs. The digits, # and * have
    // the property too: # gets U+E000, * U+E001 and 0 U+E002.
    static const std::vector<char32_t> characters = [] {
        std::vector<char32_t> found;
        for (char32_t c = 0; c < emoji_characters_end; ++c)
            if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI)) found.push_back(c);
        // Unicode would need a thousand new emoji to fill the block; past it they keep one form.
        found.resize(std::min<std::size_t>(found.size(), presentation_slot_end - first_presentation_slot));
        return found;
    }();
    return characters;
}

bool takes_emoji_form_alone(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

// The selector whose bytes start at `offset`, or 0.
char32_t selector_at(std::string_view text, std::size_t offset) {
    // The offset must not lie past the end of the text, or this unsigned subtraction wraps round.
    if (text.size() - offset < selector_bytes) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + offset;
    if (bytes[0] != selector_lead || bytes[1] != selector_middle) return 0;
    if (bytes[2] == text_selector_last) return text_presentation_selector;
    if (bytes[2] == emoji_selector_last) return emoji_presentation_selector;
    return 0;
}

void append_utf8(std::string& out, char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    // This macro checks nothing: the caller must pass a valid code point, as shown_character_at
    // does by replacing bad input.
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace

std::optional<char32_t> presentation_slot(char32_t base, char32_t selector) {
    if (selector != text_presentation_selector && selector != emoji_presentation_selector) return std::nullopt;
    // ❤ is text by itself, so U+FE0E stops here and U+FE0F goes on; for 😀 it is the reverse. A
    // letter with U+FE0F also goes on, and the table lookup turns it away.
    if (takes_emoji_form_alone(base) == (selector == emoji_presentation_selector)) return std::nullopt;
    const auto& characters = slotted_characters();
    const auto found = std::lower_bound(characters.begin(), characters.end(), base);
    if (found == characters.end() || *found != base) return std::nullopt;
    return first_presentation_slot + static_cast<char32_t>(found - characters.begin());
}

std::optional<SlotForm> slot_form(char32_t slot) {
    if (!in_presentation_slots(slot)) return std::nullopt;
    const auto& characters = slotted_characters();
    const std::size_t index = slot - first_presentation_slot;
    // The table may be shorter than the block, which leaves the last slots without a character.
    if (index >= characters.size()) return std::nullopt;
    const char32_t base = characters[index];
    // A slot holds the form its character does not take alone: colour for ❤, text for 😀.
    return SlotForm{base, !takes_emoji_form_alone(base)};
}

ShownCharacter shown_character_at(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto index = static_cast<std::int32_t>(offset);
    UChar32 code_point = 0;
    // The offset must lie inside the text. Malformed bytes still move the index on, so callers
    // that loop come to an end.
    U8_NEXT(bytes, index, static_cast<std::int32_t>(text.size()), code_point);
    ShownCharacter shown{static_cast<char32_t>(code_point), static_cast<std::size_t>(index)};
    if (code_point < 0 || in_presentation_slots(shown.code_point)) {
        shown.code_point = replacement_glyph_character;
    } else if (const char32_t selector = selector_at(text, shown.next); selector != 0) {
        // A selector that changes nothing is not passed over: the next call returns it as a
        // character of its own.
        if (const auto slot = presentation_slot(shown.code_point, selector)) {
            shown.code_point = *slot;
            shown.next += selector_bytes;
        }
    }
    return shown;
}

bool needs_presentation_slots(std::string_view text) {
    // The closing 0 ends the array as a C string, which find_first_of expects.
    constexpr char leads[] = {static_cast<char>(selector_lead), static_cast<char>(slot_block_lead), 0};
    for (std::size_t at = text.find_first_of(leads); at != std::string_view::npos; at = text.find_first_of(leads, at + 1)) {
        // Any selector counts, even one that leaves its character's form as it is.
        if (selector_at(text, at) != 0) return true;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
        if (bytes[0] == slot_block_lead && at + 1 < text.size() && bytes[1] >= slot_block_second_first &&
            bytes[1] <= slot_block_second_last)
            return true;
    }
    return false;
}

std::string with_presentation_slots(std::string_view text) {
    std::string out;
    // Only a starting size: one bad byte grows into the three bytes of U+FFFD.
    out.reserve(text.size() + 1);
    for (std::size_t offset = 0; offset < text.size();) {
        const ShownCharacter shown = shown_character_at(text, offset);
        append_utf8(out, shown.code_point);
        offset = shown.next;
    }
    return out;
}

}  // namespace kestrion::gui

/*
 * Lowers ASCII capitals and cuts Unicode white space from both ends of UTF-8 text. Trimming
 * decodes one code point at a time and stops at the first that is invalid or not white space. The
 * trimmed view points into the caller's characters and must not outlive them.
 */
#include "protocol/remote_input/text_rules.hpp"

#include <cstdint>
#include <optional>

namespace kestrion::remote_input {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct CodePoint {
    char32_t value;
    std::size_t length;
};

// Decodes the code point that starts `text`, or nothing when the bytes there are not valid UTF-8.
std::optional<CodePoint> decode_first(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) return CodePoint{lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) return std::nullopt;
        // Each continuation byte adds six bits: C2 A0 gives (0x02 << 6) | 0x20 = 0xA0.
        value = (value << 6) | (byte & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 A0 would decode to 0x20,
    // but two-byte forms start at 0x80, so it is not taken for a blank.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return CodePoint{value, length};
}

}  // namespace

std::string fold_ascii_capitals(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        // Bytes of multi-byte characters lie outside A to Z, so they stay intact.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::string_view trim_white_space(std::string_view text) {
    while (auto first = decode_first(text)) {
        if (!is_white_space(first->value)) break;
        text.remove_prefix(first->length);
    }
    while (!text.empty()) {
        // Steps back over at most three continuation bytes, as many as the longest code point has.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        const auto last = decode_first(text.substr(start));
        // The code point must end exactly where the text ends. For 20 80, decoding from 20 gives
        // length 1 instead of 2, so trimming stops; otherwise the stray 80 would be cut as if it
        // were the blank.
        if (!last || start + last->length != text.size() || !is_white_space(last->value)) break;
        text.remove_suffix(last->length);
    }
    return text;
}

}  // namespace kestrion::remote_input

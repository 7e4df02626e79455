#include "gui/text/shortened_words.hpp"

#include <cstdint>
#include <vector>

#include <unicode/utf8.h>

#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view ellipsis = "…";

struct Character {
    std::size_t start;
    bool white_space;
};

// Each character of `text` with where it starts, then its end; an invalid byte counts as a character.
std::vector<Character> characters_of(std::string_view text) {
    std::vector<Character> characters;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = static_cast<std::size_t>(index);
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        characters.push_back({start, code_point >= 0 && is_white_space(static_cast<char32_t>(code_point))});
    }
    characters.push_back({text.size(), false});
    return characters;
}

}  // namespace

std::string with_long_words_shortened(std::string_view text, std::size_t longest_word_chars) {
    const auto characters = characters_of(text);
    const auto bytes = [&](std::size_t first, std::size_t end) {
        return text.substr(characters[first].start, characters[end].start - characters[first].start);
    };
    std::string out;
    out.reserve(text.size());
    const auto append_word = [&](std::size_t first, std::size_t end) {
        if (end - first <= longest_word_chars || longest_word_chars < 2) {
            out.append(bytes(first, end));
            return;
        }
        // A little more of the end than of the start: a path's end names its file.
        const std::size_t kept = longest_word_chars - 1;
        const std::size_t head_end = first + kept * 2 / 5;
        std::size_t tail_from = end - (kept - kept * 2 / 5);
        // From the first "/" in the end's first half, when there is one: "…/unsent-messages.json".
        for (std::size_t at = tail_from; at < tail_from + (end - tail_from) / 2; ++at) {
            if (text[characters[at].start] == '/') {
                tail_from = at;
                break;
            }
        }
        out.append(bytes(first, head_end));
        out.append(ellipsis);
        out.append(bytes(tail_from, end));
    };
    std::size_t word_first = 0;
    for (std::size_t index = 0; index + 1 < characters.size(); ++index) {
        if (!characters[index].white_space) continue;
        append_word(word_first, index);
        out.append(bytes(index, index + 1));
        word_first = index + 1;
    }
    append_word(word_first, characters.size() - 1);
    return out;
}

}  // namespace kestrion::gui

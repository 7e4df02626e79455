#include "gui/text/unicode_text.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "gui/text/shown_names.hpp"

namespace kestrion::gui {
namespace {

constexpr UChar32 replacement_character = 0xFFFD;
constexpr std::size_t initials_search_bytes = 4096;

struct Decoded {
    UChar32 code_point;
    std::size_t next;
};

// The code point at byte `offset`, an invalid sequence giving U+FFFD over the bytes it spans.
Decoded decode_at(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(offset);
    UChar32 code_point = 0;
    U8_NEXT(bytes, index, length, code_point);
    return {code_point < 0 ? replacement_character : code_point, static_cast<std::size_t>(index)};
}

// Direction controls and marks steer others and have no face of their own.
bool has_no_letter_face(UChar32 code_point) {
    const auto character = static_cast<char32_t>(code_point);
    return is_direction_control(character) || is_direction_mark(character);
}

// The first character that shows.
std::string_view first_character(std::string_view text) {
    const auto searched = std::min(text.size(), initials_search_bytes);
    for (std::size_t offset = 0; offset < searched;) {
        const auto decoded = decode_at(text, offset);
        if (!has_no_letter_face(decoded.code_point)) return text.substr(offset, decoded.next - offset);
        offset = decoded.next;
    }
    return {};
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!is_white_space(static_cast<char32_t>(decoded.code_point))) break;
        begin = decoded.next;
    }
    // Walk forward once more, remembering where the last non-white character ended.
    std::size_t end = begin;
    for (std::size_t offset = begin; offset < text.size();) {
        const auto decoded = decode_at(text, offset);
        if (!is_white_space(static_cast<char32_t>(decoded.code_point))) end = decoded.next;
        offset = decoded.next;
    }
    return text.substr(begin, end - begin);
}

std::string upper_case(std::string_view text) {
    // Most names and messages are ASCII, whose case mapping is one byte to one byte: no need for ICU.
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    auto unicode = from_utf8(text);
    return to_utf8(unicode.toUpper(icu::Locale::getRoot()));
}

std::string lower_case(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto unicode = from_utf8(text);
    return to_utf8(unicode.toLower(icu::Locale::getRoot()));
}

std::string avatar_letter(std::string_view author) {
    const auto first = first_character(author);
    if (first.empty()) return "?";
    return upper_case(first);
}

std::string server_initials(std::string_view name) {
    std::string initials;
    int words = 0;
    bool in_word = false;
    // The rail asks every frame; a second word that starts further in than any real name would is not
    // looked for, so a hostile one-word name of a megabyte costs no more than a short one.
    const auto searched = std::min(name.size(), initials_search_bytes);
    for (std::size_t offset = 0; offset < searched && words < 2;) {
        const auto decoded = decode_at(name, offset);
        if (has_no_letter_face(decoded.code_point)) {
            offset = decoded.next;
            continue;
        }
        const bool white = is_white_space(static_cast<char32_t>(decoded.code_point));
        if (!white && !in_word) {
            initials += name.substr(offset, decoded.next - offset);
            ++words;
        }
        in_word = !white;
        offset = decoded.next;
    }
    return upper_case(initials);
}

std::string prepare_query(std::string_view typed) { return lower_case(trim_white_space(typed)); }

bool matches_query(std::string_view label, std::string_view prepared_query) {
    if (prepared_query.empty()) return true;
    return lower_case(label).find(prepared_query) != std::string::npos;
}

}  // namespace kestrion::gui

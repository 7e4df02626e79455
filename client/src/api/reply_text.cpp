/*
 * Reduces a reply body to one bounded line for an error message. `reply_text` first repairs the
 * bytes into valid UTF-8, then strips tags and decodes entities if the text looks like markup, and
 * finally lets `one_line` collapse blanks and cut. That order matters: the decoding helpers trust
 * lead bytes and do not validate, so they need repaired text. Blanks left behind by removed tags,
 * or produced by entities, are tidied up by `one_line`, which therefore runs last.
 */
#include "api/reply_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "api/utf8.hpp"

namespace kestrion::api {
namespace {

// The UTF-8 bytes of U+2026. It is added after the limit has been applied, so a cut line can hold
// `max_chars` + 1 characters.
constexpr std::string_view ellipsis = "\xE2\x80\xA6";
// Longest entity name or number looked for between '&' and ';'.
constexpr std::size_t longest_entity = 10;

// Expects the first byte of a valid sequence; a continuation byte is not detected and would count
// as 2.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The bytes from `at` to `at + length` must lie inside `text`. For example E2 80 A6 gives 0x2000 |
// 0 | 0x26 = 0x2026.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[at + index]); };
    switch (length) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// Controls (C0, DEL, C1) and the Unicode white space characters: none of them may break or widen the line.
bool is_blank(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Zero, surrogates and values past U+10FFFF become U+FFFD, so a numeric entity cannot put invalid
// UTF-8 into the output. For example 0xA0 is written as C2 A0.
void append_utf8(std::string& out, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Folds ASCII letters and nothing else, independent of the locale, so bytes of multi-byte
// characters pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `prefix` must already be lower case, and `at` must not exceed `text.size()`, or the unsigned
// subtraction would wrap.
bool starts_with_folded(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[at + i]) != prefix[i]) return false;
    }
    return true;
}

// Where the first case-folded `needle` at or after `from` starts, or the end of `text`.
std::size_t find_folded(std::string_view text, std::size_t from, std::string_view needle) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (starts_with_folded(text, at, needle)) return at;
    }
    return text.size();
}

// With no terminator the rest of the text counts as part of the construct, so an unclosed comment
// or a tag cut off by the read limit leaves no fragments in the message.
std::size_t after(std::string_view text, std::size_t at, std::string_view end) {
    const std::size_t found = text.find(end, at);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// The index just past the tag, comment, script or style starting at `at` (a '<').
std::size_t skip_markup(std::string_view html, std::size_t at) {
    if (html.substr(at).starts_with("<!--")) return after(html, at + 4, "-->");
    for (const std::string_view element : {"script", "style"}) {
        if (!starts_with_folded(html, at + 1, element)) continue;
        const std::size_t next = at + 1 + element.size();
        // The element name must end here, so "<scripted>" is handled as an ordinary tag and the
        // text after it is kept.
        if (next < html.size() && (html[next] == '>' || html[next] == ' ' || html[next] == '\t' ||
                                   html[next] == '\n' || html[next] == '\r' || html[next] == '/')) {
            // Looks for the closing tag rather than the next '>', because script and style content
            // may contain '<' and '>' of its own. If there is none, `closing` is the end of the
            // text and everything after the opening tag is dropped.
            const std::size_t closing = find_folded(html, next, std::string("</") + std::string(element));
            return after(html, closing, ">");
        }
    }
    return after(html, at + 1, ">");
}

constexpr std::array<std::pair<std::string_view, char32_t>, 6> named_entities{{
    {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0},
}};

// The character an entity's name ("amp") or number ("#39", "#x27") stands for, or 0 when it is none
// of those.
char32_t entity_value(std::string_view name) {
    for (const auto& [entity, value] : named_entities) {
        if (name == entity) return value;
    }
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::uint32_t value = 0;
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (const char digit : digits) {
        unsigned next = 0;
        if (digit >= '0' && digit <= '9') {
            next = static_cast<unsigned>(digit - '0');
        } else if (hex && lower(digit) >= 'a' && lower(digit) <= 'f') {
            next = static_cast<unsigned>(lower(digit) - 'a' + 10);
        } else {
            return 0;
        }
        // For "#x27" this runs 0 * 16 + 2 = 2, then 2 * 16 + 7 = 39, the apostrophe. Checking the
        // limit after each digit keeps the next multiplication well within 32 bits, however many
        // digits follow.
        value = value * (hex ? 16 : 10) + next;
        if (value > 0x10FFFF) return 0xFFFD;
    }
    // 0 is reserved for "not an entity", so "&#0;" has to come back as the replacement character.
    return value == 0 ? 0xFFFD : value;
}

std::string markup_words(std::string_view html) {
    std::string words;
    words.reserve(html.size());
    std::size_t at = 0;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '<') {
            at = skip_markup(html, at);
            // Keeps words on both sides of a tag apart: "<td>a</td><td>b</td>" must not read "ab".
            words += ' ';
            continue;
        }
        if (c == '&') {
            const std::size_t end = html.find(';', at + 1);
            // In "&amp;" at index 0, `end` is 4 and the name is 3 long. A ';' further off than the
            // limit leaves the '&' as plain text. A decoded '<' goes straight to `words` and is
            // not scanned again, so "&lt;b&gt;" shows as "<b>".
            if (end != std::string_view::npos && end - at - 1 <= longest_entity) {
                if (const char32_t value = entity_value(html.substr(at + 1, end - at - 1))) {
                    append_utf8(words, value);
                    at = end + 1;
                    continue;
                }
            }
        }
        words += c;
        ++at;
    }
    return words;
}

bool reads_as_markup(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    return first != std::string_view::npos && text[first] == '<';
}

}  // namespace

std::string one_line(std::string_view text, std::size_t max_chars, bool more_follows) {
    std::string line;
    std::size_t chars = 0;
    bool blank_pending = false;
    for (std::size_t at = 0; at < text.size();) {
        // Clamped so that a sequence missing its last bytes cannot read past the end.
        const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
        const char32_t c = decode_at(text, at, length);
        if (is_blank(c)) {
            // A blank is just noted here and written once another visible character follows, which
            // trims both ends and merges runs.
            blank_pending = !line.empty();
            at += length;
            continue;
        }
        // The pending blank and the character after it must fit together. With a limit of 3, "ab
        // c" stops at "ab" and gives "ab…", with no blank before the ellipsis. Trailing blanks do
        // not reach this check, so they cause no cut.
        const std::size_t needed = blank_pending ? 2 : 1;
        if (chars + needed > max_chars) {
            more_follows = true;
            break;
        }
        if (blank_pending) {
            line += ' ';
            ++chars;
            blank_pending = false;
        }
        line.append(text.substr(at, length));
        ++chars;
        at += length;
    }
    if (more_follows) line += ellipsis;
    return line;
}

std::string reply_text(ByteView body, bool cut, std::size_t max_chars) {
    const std::string text = lossy_utf8(body);
    if (reads_as_markup(text)) return one_line(markup_words(text), max_chars, cut);
    return one_line(text, max_chars, cut);
}

}  // namespace kestrion::api

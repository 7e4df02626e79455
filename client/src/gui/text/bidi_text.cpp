#include "gui/text/bidi_text.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ushape.h>
#include <unicode/utf8.h>

namespace kestrion::gui {
namespace {

using Bidi = std::unique_ptr<UBiDi, decltype(&ubidi_close)>;

icu::UnicodeString utf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool right_to_left_class(UChar32 code_point) {
    switch (u_charDirection(code_point)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
        return true;
    default:
        return false;
    }
}

// Arabic letters in the forms their neighbours call for, still in reading order; the text as it was
// when ICU cannot shape it.
icu::UnicodeString shaped(const icu::UnicodeString& text) {
    constexpr std::uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK;
    UErrorCode status = U_ZERO_ERROR;
    const auto length = u_shapeArabic(text.getBuffer(), text.length(), nullptr, 0, options, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString out;
    auto* buffer = out.getBuffer(std::max(length, 1));
    const auto written = u_shapeArabic(text.getBuffer(), text.length(), buffer, length, options, &status);
    out.releaseBuffer(U_SUCCESS(status) ? written : 0);
    return U_SUCCESS(status) ? out : text;
}

// `text` must outlive the result, which points into it.
Bidi analysed(const icu::UnicodeString& text, bool paragraph_right_to_left) {
    Bidi bidi(ubidi_open(), ubidi_close);
    UErrorCode status = U_ZERO_ERROR;
    if (bidi) ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), paragraph_right_to_left ? 1 : 0, nullptr, &status);
    if (!bidi || U_FAILURE(status)) return Bidi(nullptr, ubidi_close);
    return bidi;
}

}  // namespace

bool needs_display_order(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        if (bytes[index] < 0x80) {
            ++index;
            continue;
        }
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        if (code_point >= 0 && right_to_left_class(code_point)) return true;
    }
    return false;
}

bool reads_right_to_left(std::string_view paragraph) {
    if (!needs_display_order(paragraph)) return false;
    const auto text = utf16(paragraph);
    return ubidi_getBaseDirection(text.getBuffer(), text.length()) == UBIDI_RTL;
}

std::string display_order(std::string_view line, bool paragraph_right_to_left) {
    if (!needs_display_order(line)) return std::string(line);
    const auto logical = shaped(utf16(line));
    const auto bidi = analysed(logical, paragraph_right_to_left);
    if (!bidi) return std::string(line);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString visual;
    // Mirroring keeps the length and removing controls only shortens it.
    auto* buffer = visual.getBuffer(std::max(logical.length(), 1));
    const auto written =
        ubidi_writeReordered(bidi.get(), buffer, logical.length(), UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
    visual.releaseBuffer(U_SUCCESS(status) ? written : 0);
    return U_SUCCESS(status) ? utf8(visual) : std::string(line);
}

WordOrder word_order(const std::vector<std::string_view>& words, bool paragraph_right_to_left) {
    WordOrder order;
    order.visual.resize(words.size());
    for (std::size_t index = 0; index < words.size(); ++index) order.visual[index] = index;
    order.right_to_left.assign(words.size(), false);
    icu::UnicodeString line;
    std::vector<std::int32_t> starts;
    for (const auto word : words) {
        starts.push_back(line.length());
        line.append(utf16(word));
    }
    const auto bidi = analysed(line, paragraph_right_to_left);
    if (!bidi || line.isEmpty()) return order;
    std::vector<UBiDiLevel> levels(words.size());
    for (std::size_t index = 0; index < words.size(); ++index)
        levels[index] = ubidi_getLevelAt(bidi.get(), std::min(starts[index], line.length() - 1));
    for (std::size_t index = 0; index < words.size(); ++index) order.right_to_left[index] = (levels[index] & 1) != 0;
    // From the highest level down to the lowest odd one, every stretch of words at that level or
    // above turns round.
    const auto highest = *std::max_element(levels.begin(), levels.end());
    const auto lowest_odd = static_cast<UBiDiLevel>(*std::min_element(levels.begin(), levels.end()) | 1);
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t start = 0; start < order.visual.size();) {
            if (levels[order.visual[start]] < level) {
                ++start;
                continue;
            }
            auto end = start;
            while (end < order.visual.size() && levels[order.visual[end]] >= level) ++end;
            std::reverse(order.visual.begin() + static_cast<std::ptrdiff_t>(start),
                         order.visual.begin() + static_cast<std::ptrdiff_t>(end));
            start = end;
        }
    }
    return order;
}

}  // namespace kestrion::gui

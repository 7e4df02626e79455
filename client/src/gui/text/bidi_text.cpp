#include "gui/text/bidi_text.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ushape.h>
#include <unicode/utf16.h>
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

// Characters that steer the levels of others and take none of their own on the screen.
bool steers_direction(UChar32 code_point) {
    switch (u_charDirection(code_point)) {
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
    case U_BOUNDARY_NEUTRAL:
        return true;
    default:
        return false;
    }
}

constexpr char16_t left_to_right_isolate = 0x2066;
constexpr char16_t left_to_right_override = 0x202D;
constexpr char16_t pop_directional_formatting = 0x202C;
constexpr char16_t pop_directional_isolate = 0x2069;

// Arabic letters in the forms their neighbours call for, still in reading order; the text as it was
// when ICU cannot shape it.
icu::UnicodeString shaped_run(const char16_t* text, std::int32_t length) {
    constexpr std::uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK;
    const icu::UnicodeString unshaped(text, length);
    UErrorCode status = U_ZERO_ERROR;
    const auto shaped_length = u_shapeArabic(text, length, nullptr, 0, options, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return unshaped;
    status = U_ZERO_ERROR;
    icu::UnicodeString out;
    auto* buffer = out.getBuffer(std::max(shaped_length, 1));
    const auto written = u_shapeArabic(text, length, buffer, shaped_length, options, &status);
    out.releaseBuffer(U_SUCCESS(status) ? written : 0);
    return U_SUCCESS(status) ? out : unshaped;
}

// The same over a text, but for the stretches written in stored order (from a left-to-right override
// to its pop, as_written's): drawn left to right, joined forms would point away from their neighbours.
// Every override a drawn text holds is such a stretch: other people's are shown as marks or left out.
icu::UnicodeString shaped(const icu::UnicodeString& text) {
    const char16_t* units = text.getBuffer();
    const std::int32_t length = text.length();
    if (text.indexOf(left_to_right_override) < 0) return shaped_run(units, length);
    icu::UnicodeString out;
    for (std::int32_t at = 0; at < length;) {
        const auto written = text.indexOf(left_to_right_override, at);
        const auto run_end = written < 0 ? length : written;
        out += shaped_run(units + at, run_end - at);
        if (written < 0) break;
        const auto pop = text.indexOf(pop_directional_formatting, written);
        const auto written_end = pop < 0 ? length : pop + 1;
        out.append(text, written, written_end - written);
        at = written_end;
    }
    return out;
}

// `text` must outlive the result, which points into it. The paragraph level may be one of ICU's
// defaults (UBIDI_DEFAULT_LTR), which the text's first strong letter outside isolates then decides.
Bidi analysed(const char16_t* text, std::int32_t length, UBiDiLevel paragraph_level) {
    Bidi bidi(ubidi_open(), ubidi_close);
    UErrorCode status = U_ZERO_ERROR;
    if (bidi) ubidi_setPara(bidi.get(), text, length, paragraph_level, nullptr, &status);
    if (!bidi || U_FAILURE(status)) return Bidi(nullptr, ubidi_close);
    return bidi;
}

UBiDiLevel paragraph_level_of(bool right_to_left) { return right_to_left ? 1 : 0; }

// The text `bidi` holds (a paragraph or a line of one) in display order, mirrored, controls removed,
// each combining mark still after its base: drawn with no room of its own, it then sits on that base.
std::optional<icu::UnicodeString> bidi_reordered(UBiDi* bidi, std::int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString visual;
    // Mirroring keeps the length and removing controls only shortens it.
    auto* buffer = visual.getBuffer(std::max(length, 1));
    const auto written = ubidi_writeReordered(bidi, buffer, length, UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS | UBIDI_KEEP_BASE_COMBINING,
                                              &status);
    visual.releaseBuffer(U_SUCCESS(status) ? written : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return visual;
}

// Unicode's rule L2 over whole pieces: from the highest level down to the lowest odd one, every stretch
// of pieces at that level or above turns round. Gives the pieces' indices left to right.
std::vector<std::size_t> visual_order_of(const std::vector<UBiDiLevel>& levels) {
    std::vector<std::size_t> visual(levels.size());
    for (std::size_t index = 0; index < levels.size(); ++index) visual[index] = index;
    if (levels.empty()) return visual;
    const auto highest = *std::max_element(levels.begin(), levels.end());
    const auto lowest_odd = static_cast<UBiDiLevel>(*std::min_element(levels.begin(), levels.end()) | 1);
    for (int level = highest; level >= lowest_odd; --level) {
        for (std::size_t start = 0; start < visual.size();) {
            if (levels[visual[start]] < level) {
                ++start;
                continue;
            }
            auto end = start;
            while (end < visual.size() && levels[visual[end]] >= level) ++end;
            std::reverse(visual.begin() + static_cast<std::ptrdiff_t>(start), visual.begin() + static_cast<std::ptrdiff_t>(end));
            start = end;
        }
    }
    return visual;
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
    const auto bidi = analysed(text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR);
    return bidi && (ubidi_getParaLevel(bidi.get()) & 1) != 0;
}

std::string display_order(std::string_view line, bool paragraph_right_to_left) {
    if (!needs_display_order(line)) return std::string(line);
    const auto logical = shaped(utf16(line));
    const auto bidi = analysed(logical.getBuffer(), logical.length(), paragraph_level_of(paragraph_right_to_left));
    if (!bidi) return std::string(line);
    const auto visual = bidi_reordered(bidi.get(), logical.length());
    return visual ? utf8(*visual) : std::string(line);
}

ParagraphOrder::ParagraphOrder(const std::vector<std::string_view>& parts, const std::vector<bool>& as_written)
    : parts_(parts), paragraph_(nullptr, ubidi_close), piece_(ubidi_open(), ubidi_close) {
    for (std::size_t index = 0; index < parts.size(); ++index) {
        starts_.push_back(static_cast<std::int32_t>(text_.size()));
        const auto part = utf16(parts[index]);
        if (index < as_written.size() && as_written[index]) {
            // Its letters in stored order, isolated from the words around it: a neutral to them.
            text_ += left_to_right_isolate;
            text_ += left_to_right_override;
            text_.append(part.getBuffer(), static_cast<std::size_t>(part.length()));
            text_ += pop_directional_formatting;
            text_ += pop_directional_isolate;
            continue;
        }
        // Arabic joins within a word only, so each part is shaped on its own and keeps its own span.
        const auto shaped_part = shaped(part);
        text_.append(shaped_part.getBuffer(), static_cast<std::size_t>(shaped_part.length()));
    }
    starts_.push_back(static_cast<std::int32_t>(text_.size()));
    if (!text_.empty()) paragraph_ = analysed(text_.data(), static_cast<std::int32_t>(text_.size()), UBIDI_DEFAULT_LTR);
}

bool ParagraphOrder::right_to_left() const { return paragraph_ && (ubidi_getParaLevel(paragraph_.get()) & 1) != 0; }

ParagraphOrder::~ParagraphOrder() = default;

ParagraphOrder::Line ParagraphOrder::line(std::size_t first, std::size_t end) const {
    Line line;
    const std::size_t count = end - first;
    line.shown.resize(count);
    std::vector<UBiDiLevel> levels(count, 0);
    UErrorCode status = U_ZERO_ERROR;
    if (paragraph_ && piece_ && count > 0) ubidi_setLine(paragraph_.get(), starts_[first], starts_[end], piece_.get(), &status);
    if (!paragraph_ || !piece_ || count == 0 || U_FAILURE(status)) {
        // What cannot be analysed stays in reading order.
        line.visual = visual_order_of(levels);
        return line;
    }
    // A line's levels, with the white space at its end at the paragraph's level (rule L1).
    const UBiDiLevel* line_levels = ubidi_getLevels(piece_.get(), &status);
    if (U_FAILURE(status)) {
        line.visual = visual_order_of(levels);
        return line;
    }
    const UBiDiLevel paragraph_level = ubidi_getParaLevel(paragraph_.get());
    for (std::size_t part = 0; part < count; ++part) {
        // A part stands at the lowest level of its characters; the controls in it take none.
        std::optional<UBiDiLevel> lowest;
        for (std::int32_t index = starts_[first + part]; index < starts_[first + part + 1];) {
            const auto at = index;
            UChar32 code_point = 0;
            U16_NEXT(text_.data(), index, starts_[first + part + 1], code_point);
            if (steers_direction(code_point)) continue;
            const auto level = line_levels[at - starts_[first]];
            lowest = lowest ? std::min(*lowest, level) : level;
        }
        levels[part] = lowest.value_or(paragraph_level);
    }
    line.visual = visual_order_of(levels);
    for (std::size_t part = 0; part < count; ++part) {
        const auto begin = starts_[first + part];
        const auto length = starts_[first + part + 1] - begin;
        status = U_ZERO_ERROR;
        ubidi_setLine(paragraph_.get(), begin, begin + length, piece_.get(), &status);
        if (U_FAILURE(status)) continue;
        const auto visual = bidi_reordered(piece_.get(), length);
        if (!visual) continue;
        auto shown = utf8(*visual);
        if (shown != parts_[first + part]) line.shown[part] = std::move(shown);
    }
    return line;
}

}  // namespace kestrion::gui

#include "gui/text/bidi_text.hpp"

#include <algorithm>
#include <cstdint>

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
    : parts_(parts), paragraph_(nullptr, ubidi_close), line_(ubidi_open(), ubidi_close), piece_(ubidi_open(), ubidi_close) {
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

std::string ParagraphOrder::shown_units(std::int32_t begin, std::int32_t end) const {
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setLine(paragraph_.get(), begin, end, piece_.get(), &status);
    const auto visual = U_SUCCESS(status) ? bidi_reordered(piece_.get(), end - begin) : std::nullopt;
    return utf8(visual ? *visual : icu::UnicodeString(text_.data() + begin, end - begin));
}

std::vector<ParagraphOrder::Piece> ParagraphOrder::line(std::size_t first, std::size_t end) const {
    std::vector<Piece> pieces;
    if (end <= first) return pieces;
    const auto line_begin = starts_[first];
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t runs = 0;
    if (paragraph_ && line_ && piece_) {
        ubidi_setLine(paragraph_.get(), line_begin, starts_[end], line_.get(), &status);
        if (U_SUCCESS(status)) runs = ubidi_countRuns(line_.get(), &status);
    }
    if (!paragraph_ || !line_ || !piece_ || U_FAILURE(status)) {
        // What cannot be analysed stays in reading order.
        for (std::size_t part = 0; part < end - first; ++part) pieces.push_back({part, std::nullopt});
        return pieces;
    }
    // The line's runs of one level, left to right as ICU orders them (rules L1 and L2); each run is cut
    // where its parts meet, and a right-to-left run's parts stand last to first.
    for (std::int32_t run = 0; run < runs; ++run) {
        std::int32_t run_begin = 0;
        std::int32_t run_length = 0;
        const bool right_to_left = ubidi_getVisualRun(line_.get(), run, &run_begin, &run_length) == UBIDI_RTL;
        run_begin += line_begin;
        const auto run_end = run_begin + run_length;
        const auto run_first = pieces.size();
        auto part = static_cast<std::size_t>(
            std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(first), starts_.begin() + static_cast<std::ptrdiff_t>(end), run_begin) -
            starts_.begin() - 1);
        for (; part < end && starts_[part] < run_end; ++part) {
            const auto begin = std::max(run_begin, starts_[part]);
            const auto stop = std::min(run_end, starts_[part + 1]);
            if (begin >= stop) continue;
            auto shown = shown_units(begin, stop);
            if (shown.empty()) continue;   // controls alone
            const bool as_stored = begin == starts_[part] && stop == starts_[part + 1] && shown == parts_[part];
            pieces.push_back({part - first, as_stored ? std::nullopt : std::optional(std::move(shown))});
        }
        if (right_to_left)
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(run_first), pieces.end());
    }
    return pieces;
}

}  // namespace kestrion::gui

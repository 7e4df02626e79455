/*
 * Lays out one line of editable text for display and answers where carets, clicks and selections
 * fall in it. The constructor does the work once: it decodes the line, asks ICU for the display
 * order and the joined Arabic forms, groups characters into clusters, then sorts these left to
 * right and gives each its x. The later queries and the drawing only read that result. Clusters
 * stay in reading order, and a separate list of indices holds the display order; caret lookup uses
 * the first, spans and drawing the second.
 */
#include "gui/text/field_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/ushape.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/combining_marks.hpp"
#include "gui/text/presentation_slots.hpp"
#include "gui/text/shown_names.hpp"

namespace kestrion::gui {
namespace {

constexpr char32_t replacement_character = 0xFFFD;
// What the bidirectional algorithm reads in place of a control drawn as its mark: the mark's own
// letters are Latin.
constexpr char16_t mark_as_letter = u'x';

struct Character {
    char32_t code_point;
    std::string mark;   // a control's, drawn in its place; empty for others
};

// Decodes UTF-8 one code point at a time. An ill-formed sequence becomes one U+FFFD, so it still
// counts as a character with a place of its own.
std::vector<Character> characters_of(std::string_view line) {
    std::vector<Character> characters;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = index;
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        const auto character = code_point < 0 ? replacement_character : static_cast<char32_t>(code_point);
        // Only this character's own bytes are passed, so the mark that comes back belongs to it
        // alone.
        auto marked = marked_controls(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)),
                                      MarkedControls::embeddings);
        characters.push_back({character, marked ? std::move(marked->text) : std::string()});
    }
    return characters;
}

// Drawn on the character before it: the selector of its form, or a combining mark.
bool sits_on_previous(char32_t code_point) {
    return code_point == text_presentation_selector || code_point == emoji_presentation_selector || is_combining_mark(code_point);
}

using Bidi = std::unique_ptr<UBiDi, decltype(&ubidi_close)>;

// Each unit's level and its place left to right; none when ICU cannot say (the line stays in
// reading order).
struct Order {
    std::vector<UBiDiLevel> levels;
    std::vector<std::int32_t> visual_place;
};

// The paragraph direction follows the first strong character, left to right if there is none. The
// levels array belongs to the UBiDi object, so it is copied before that object closes.
std::optional<Order> order_of(const std::u16string& text) {
    const auto length = static_cast<std::int32_t>(text.size());
    Bidi bidi(ubidi_open(), ubidi_close);
    UErrorCode status = U_ZERO_ERROR;
    if (!bidi) return std::nullopt;
    ubidi_setPara(bidi.get(), text.data(), length, UBIDI_DEFAULT_LTR, nullptr, &status);
    const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    if (U_FAILURE(status) || levels == nullptr) return std::nullopt;
    Order order{{levels, levels + length}, std::vector<std::int32_t>(text.size())};
    ubidi_getLogicalMap(bidi.get(), order.visual_place.data(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return order;
}

// Arabic letters in their joined forms, one unit for each: a ligature takes the place of its first
// letter and leaves a space in the place of the second.
std::u16string joined(const std::u16string& text) {
    // The fixed length keeps each unit at its index, so one index reads both the logical and the
    // shaped text.
    constexpr std::uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_FIXED_SPACES_NEAR;
    std::u16string out(text.size(), u' ');
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<std::int32_t>(text.size());
    const auto written = u_shapeArabic(text.data(), length, out.data(), length, options, &status);
    // When shaping fails the letters are shown unjoined, in the text as it came.
    return U_SUCCESS(status) && written == length ? out : text;
}

}  // namespace

FieldLine::FieldLine(std::string_view line) {
    const auto characters = characters_of(line);
    characters_ = characters.size();
    std::u16string logical;
    std::vector<std::size_t> unit_of;
    for (const auto& character : characters) {
        // A character may take two UTF-16 units while ICU answers by unit: for "a", an emoji above
        // U+FFFF and "b" the entries are 0, 1 and 3.
        unit_of.push_back(logical.size());
        if (!character.mark.empty()) {
            // One letter stands for the whole mark, so the mark moves as one piece, and the
            // control it replaces has no effect on the order of the text around it.
            logical += mark_as_letter;
            continue;
        }
        char16_t units[U16_MAX_LENGTH];
        std::int32_t length = 0;
        U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(character.code_point));
        logical.append(units, static_cast<std::size_t>(length));
    }
    // Joining is tied to the order: without one, the letters stay unshaped and the clusters stay
    // left to right.
    const auto order = needs_display_order(line) ? order_of(logical) : std::nullopt;
    const auto shaped = order ? joined(logical) : logical;

    for (std::size_t index = 0; index < characters.size(); ++index) {
        const auto& [code_point, mark] = characters[index];
        const auto unit = unit_of[index];
        // A combining mark or selector at the start of the line has no cluster to join, so it
        // falls through and gets one of its own.
        if (!clusters_.empty() && mark.empty() && sits_on_previous(code_point)) {
            Cluster& base = clusters_.back();
            base.end = index + 1;
            // A selector is a mark too (Mn), but one that changes its character's form.
            if (code_point == text_presentation_selector || code_point == emoji_presentation_selector) {
                // The slot's glyph replaces the base character's and leaves marks already added in
                // place. A pair without a slot only lengthens the cluster.
                if (const auto slot = presentation_slot(characters[base.first].code_point, code_point))
                    base.steps.front() = glyph_step(*slot);
            } else {
                base.steps.push_back(glyph_step(code_point));
            }
            continue;
        }
        // Odd levels are right to left.
        Cluster cluster{.first = index, .end = index + 1, .right_to_left = order && (order->levels[unit] & 1) != 0, .steps = {}};
        if (!mark.empty()) {
            for (std::size_t offset = 0; offset < mark.size();) {
                const ShownCharacter shown = shown_character_at(mark, offset);
                cluster.steps.push_back(glyph_step(shown.code_point));
                offset = shown.next;
            }
        } else {
            char32_t drawn = in_presentation_slots(code_point) ? replacement_character : code_point;
            // A letter's joined form; in place of the second letter of a ligature, nothing.
            if (!U16_IS_SURROGATE(shaped[unit]) && shaped[unit] != logical[unit])
                drawn = shaped[unit] == u' ' ? 0 : shaped[unit];
            // At an odd level "(" is drawn as ")"; characters without a mirror image come back
            // unchanged.
            if (cluster.right_to_left && drawn != 0) drawn = static_cast<char32_t>(u_charMirror(static_cast<UChar32>(drawn)));
            cluster.steps.push_back(drawn != 0 ? glyph_step(drawn) : GlyphStep{});
        }
        clusters_.push_back(std::move(cluster));
    }

    shown_.resize(clusters_.size());
    for (std::size_t index = 0; index < shown_.size(); ++index) shown_[index] = index;
    // A cluster goes where its first unit goes, taking its marks along. Two Hebrew letters have
    // visual places 1 and 0, so shown_ becomes 1, 0.
    if (order) {
        std::stable_sort(shown_.begin(), shown_.end(), [&](std::size_t a, std::size_t b) {
            return order->visual_place[unit_of[clusters_[a].first]] < order->visual_place[unit_of[clusters_[b].first]];
        });
    }
    // Positions add up in display order, so this has to follow the sort.
    for (const auto index : shown_) {
        Cluster& cluster = clusters_[index];
        cluster.x = width_;
        for (const auto& step : cluster.steps) cluster.width += step.advance;
        width_ += cluster.width;
    }
}

float FieldLine::leading_edge(const Cluster& cluster) { return cluster.right_to_left ? cluster.x + cluster.width : cluster.x; }

float FieldLine::trailing_edge(const Cluster& cluster) { return cluster.right_to_left ? cluster.x : cluster.x + cluster.width; }

// A place inside a cluster, such as the one between a letter and its combining mark, goes to the
// trailing edge. Places past the end are treated as the end.
float FieldLine::caret_x(std::size_t place) const {
    if (clusters_.empty()) return 0;
    if (place >= characters_) return trailing_edge(clusters_.back());
    const auto after = std::upper_bound(clusters_.begin(), clusters_.end(), place,
                                        [](std::size_t at, const Cluster& cluster) { return at < cluster.first; });
    // The first cluster starts at 0, so upper_bound never returns begin() and stepping back is
    // valid.
    const Cluster& cluster = *(after - 1);
    return place == cluster.first ? leading_edge(cluster) : trailing_edge(cluster);
}

// Tries place 0 and the end of each cluster, so a click never lands between a letter and its mark.
// With two left-to-right clusters 10 wide and x = 14, the distances are 14, 4 and 6, giving place
// 1. On a tie the earlier place wins.
std::size_t FieldLine::place_at(float x) const {
    std::size_t nearest = 0;
    float distance = std::abs(caret_x(0) - x);
    for (const auto& cluster : clusters_) {
        const std::size_t place = cluster.end;
        const float to = std::abs(caret_x(place) - x);
        if (to < distance) nearest = place, distance = to;
    }
    return nearest;
}

// A cluster is taken by its first character alone, so a range that holds only its combining mark
// yields nothing. In mixed-direction text one range may give several stretches.
std::vector<std::pair<float, float>> FieldLine::spans(std::size_t first, std::size_t end) const {
    std::vector<std::pair<float, float>> found;
    for (const auto index : shown_) {
        const Cluster& cluster = clusters_[index];
        if (cluster.first < first || cluster.first >= end) continue;
        // Exact comparison works because the constructor got the next cluster's x from this same
        // sum.
        if (!found.empty() && found.back().second == cluster.x) found.back().second = cluster.x + cluster.width;
        else found.emplace_back(cluster.x, cluster.x + cluster.width);
    }
    return found;
}

std::u32string FieldLine::shown() const {
    std::u32string glyphs;
    for (const auto index : shown_)
        for (const auto& step : clusters_[index].steps)
            if (step.wanted != 0) glyphs += static_cast<char32_t>(step.wanted);
    return glyphs;
}

void FieldLine::draw(ImDrawList& draw_list, ImVec2 at, ImU32 colour) const {
    const auto clip_min = draw_list.GetClipRectMin();
    const auto clip_max = draw_list.GetClipRectMax();
    for (const auto index : shown_) {
        const Cluster& cluster = clusters_[index];
        // The pen starts from the cluster's stored x, so skipping a cluster does not shift those
        // after it.
        float pen = std::floor(at.x) + cluster.x;
        // Clusters come left to right, so the rest lie beyond the clip edge too; one left of the
        // clip is merely skipped.
        if (pen > clip_max.x) break;
        if (pen + cluster.width < clip_min.x) continue;
        for (const auto& step : cluster.steps) {
            draw_glyph_step(draw_list, {pen, at.y}, colour, step);
            pen += step.advance;
        }
    }
}

}  // namespace kestrion::gui

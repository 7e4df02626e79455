// Mixed-direction lines through every path that draws them (a line alone, a short text the toolkit
// draws, a laid-out message, a text field) against ICU's own reordering of the whole line, which follows
// Unicode's bidirectional algorithm to the letter: what each path draws, left to right, is what
// ubidi_writeReordered gives for the line read as one paragraph (Arabic joined first, as the views join
// it; brackets mirrored). Characters that draw nothing (selectors, joiners, marks) are left out on both
// sides, and a presentation slot is read as the character it draws. The widths are wide enough for one
// line, in ImGui's built-in font.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ushape.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/field_line.hpp"
#include "gui/text/linked_text.hpp"
#include "gui/text/presentation_slots.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/visible_text.hpp"
#include "headless_text_frame.hpp"

namespace kestrion::gui {
namespace {

constexpr float wide_enough = 4000;

// The line as ICU draws it: Arabic shaped in reading order, then reordered for the screen.
icu::UnicodeString icu_visual(std::string_view line) {
    const auto logical = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<std::int32_t>(line.size())));
    constexpr std::uint32_t shaping = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK;
    UErrorCode status = U_ZERO_ERROR;
    std::u16string shaped(static_cast<std::size_t>(logical.length()) + 1, u'\0');
    const auto shaped_length = u_shapeArabic(logical.getBuffer(), logical.length(), shaped.data(),
                                             static_cast<std::int32_t>(shaped.size()), shaping, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << line;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), ubidi_close);
    ubidi_setPara(bidi.get(), shaped.data(), shaped_length, UBIDI_DEFAULT_LTR, nullptr, &status);
    std::u16string visual(static_cast<std::size_t>(shaped_length) + 1, u'\0');
    const auto written = ubidi_writeReordered(bidi.get(), visual.data(), static_cast<std::int32_t>(visual.size()),
                                              UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << line;
    return icu::UnicodeString(visual.data(), U_SUCCESS(status) ? written : 0);
}

// What is drawn of `text`, as characters: a slot as its character, nothing for what has no face.
std::u32string drawn(const icu::UnicodeString& text) {
    std::u32string out;
    for (std::int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
        auto character = static_cast<char32_t>(text.char32At(index));
        if (const auto form = slot_form(character)) character = form->base;
        if (!u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) out += character;
    }
    return out;
}

std::u32string drawn(std::string_view utf8) {
    return drawn(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size()))));
}

std::u32string drawn(const std::u32string& characters) {
    return drawn(icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(characters.data()),
                                               static_cast<std::int32_t>(characters.size())));
}

struct MixedLine {
    const char* what;
    const char* line;
};

// Rule N1 (a neutral between runs of one direction takes it), numbers (European and Arabic-Indic, with
// their separators), neutrals at a line's ends, and left-to-right words inside right-to-left text.
const MixedLine mixed_lines[] = {
    {"a dash between Arabic and Hebrew", "مرحبا - שלום"},
    {"a dash between Hebrew and Arabic", "שלום - مرحبا"},
    {"a dash between two Hebrew words", "שלום - עולם"},
    {"a dash and a colon between Arabic and Hebrew", "مرحبا - שלום: עולם"},
    {"several neutrals between the runs", "مرحبا ... !! שלום"},
    {"Latin, then Arabic and Hebrew with a dash", "hello مرحبا - שלום"},
    {"Hebrew and Arabic, then Latin", "שלום - مرحبا abc"},
    {"punctuation ending a right-to-left line", "שלום, עולם!"},
    {"punctuation opening a right-to-left line", "!? שלום"},
    {"neutrals at both ends", "- שלום -"},
    {"a left-to-right line ending after a Hebrew word", "abc שלום!"},
    {"a right-to-left line ending after a Latin word", "שלום abc!"},
    {"a European number inside Hebrew", "שלום 123 עולם"},
    {"a price with its separators", "מחיר: 12.50 ₪"},
    {"a number range", "שלום 1-2 עולם"},
    {"a percentage in Arabic", "سعر 10% فقط"},
    {"Arabic-Indic digits", "عدد ١٢٣ هنا"},
    {"numbers beside each other", "שלום 12 34 עולם"},
    {"a Latin phrase inside Hebrew", "שלום hello world עולם"},
    {"a Latin word in brackets inside Hebrew", "שלום (abc) עולם"},
    {"a Latin name with a version between Arabic and Hebrew", "مرحبا [Kestrion 2.0] שלום"},
    {"a word whose letters stand apart on the screen", "ש abc def,ג"},
    {"a Hebrew phrase inside Latin", "see שלום - עולם now"},
    {"an isolate inside Latin", "abc \u2067שלום 12\u2069 def"},
    {"a right-to-left mark after a dash", "abc -\u200F שלום"},
    // An emoji is a neutral, whatever form its selector asks for.
    {"a heart asking for colour between Hebrew words, after Latin", "abc שלום ❤️ עולם"},
    {"a heart asking for colour before Hebrew", "❤️ שלום"},
    {"a face asking for text between Arabic and Hebrew", "مرحبا 😀︎ שלום"},
};

class MixedDirectionOrder : public HeadlessTextFrame {};

TEST_F(MixedDirectionOrder, ALineDrawnAloneReadsAsIcuOrdersIt) {
    for (const auto& c : mixed_lines)
        EXPECT_EQ(drawn(display_order(c.line, reads_right_to_left(c.line))), drawn(icu_visual(c.line))) << c.what;
}

TEST_F(MixedDirectionOrder, AShortTextTheToolkitDrawsReadsAsIcuOrdersIt) {
    for (const auto& c : mixed_lines) {
        // What the toolkit drew, from its text log.
        frame([&] {
            ImGui::LogToClipboard();
            visible_text(c.line);
            ImGui::LogFinish();
        });
        std::string_view logged = ImGui::GetClipboardText();
        if (logged.ends_with('\n')) logged.remove_suffix(1);   // the log's own line end
        EXPECT_EQ(drawn(logged), drawn(icu_visual(c.line))) << c.what;
    }
}

TEST_F(MixedDirectionOrder, AMessageReadsAsIcuOrdersIt) {
    for (const auto& c : mixed_lines) {
        ImGui::NewFrame();
        const std::string_view text = c.line;
        const auto layout = lay_out_text(text, linked_text(text), wide_enough);
        ImGui::EndFrame();
        ASSERT_EQ(layout.line_count(), 1u) << c.what;
        std::string shown;
        float x = 0;
        for (const auto& run : layout.runs) {
            EXPECT_GE(run.x, x) << c.what << ": runs stand left to right";
            x = run.x + run.width;
            shown += layout.run_text(text, run);
        }
        EXPECT_EQ(drawn(shown), drawn(icu_visual(c.line))) << c.what;
    }
}

TEST_F(MixedDirectionOrder, ATextFieldReadsAsIcuOrdersIt) {
    ImGui::NewFrame();
    for (const auto& c : mixed_lines) EXPECT_EQ(drawn(FieldLine(c.line).shown()), drawn(icu_visual(c.line))) << c.what;
    ImGui::EndFrame();
}

}  // namespace
}  // namespace kestrion::gui

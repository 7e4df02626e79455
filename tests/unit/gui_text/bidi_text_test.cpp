// Display order of mixed-direction lines. The expected strings are written out by hand from the
// Unicode rules: letters of a right-to-left run reversed, digits and Latin kept in their own order,
// brackets mirrored, Arabic letters in the presentation form their neighbours call for (as the
// Unicode charts name them: U+FEB3 SEEN INITIAL, U+FEFC LAM WITH ALEF FINAL, U+FEE1 MEEM ISOLATED...).
#include <gtest/gtest.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/shown_names.hpp"

namespace kestrion::gui {
namespace {

TEST(DisplayOrder, MixedDirectionLines) {
    struct Case {
        const char* line;
        bool right_to_left_paragraph;
        const char* shown;
    };
    const Case cases[] = {
        {"plain Latin", false, "plain Latin"},
        {"Ελληνικά и кириллица", false, "Ελληνικά и кириллица"},
        {"שלום", true, "םולש"},
        {"שלום world", true, "world םולש"},
        {"hello שלום world", false, "hello םולש world"},
        {"שלום 123", true, "123 םולש"},
        {"(שלום)", true, "(םולש)"},
        {"סך הכל: 42.5%", true, "42.5% :לכה ךס"},
        // Arabic joined: seen, lam-alef ligature, meem after the non-joining alef.
        {"سلام", true, "\uFEE1\uFEFC\uFEB3"},
        {"بلد", true, "\uFEAA\uFEE0\uFE91"},
        {"see بلد now", false, "see \uFEAA\uFEE0\uFE91 now"},
        // A point stays after the letter it sits on (alef with qamats, then bet).
        {"\u05D0\u05B8\u05D1", true, "\u05D1\u05D0\u05B8"},
        // Devanagari needs shaping this does not do: it comes back as it was.
        {"नमस्ते", false, "नमस्ते"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_order(c.line, c.right_to_left_paragraph), c.shown) << c.line;
}

TEST(DisplayOrder, ParagraphDirectionFromItsFirstStrongLetter) {
    struct Case {
        const char* paragraph;
        bool right_to_left;
    };
    const Case cases[] = {
        {"", false}, {"123 abc", false}, {"123 שלום abc", true}, {"abc שלום", false}, {"  سلام", true}, {"\u200F!", true},
    };
    for (const auto& c : cases) EXPECT_EQ(reads_right_to_left(c.paragraph), c.right_to_left) << c.paragraph;
    EXPECT_FALSE(needs_display_order("Latin, Ελληνικά, 中文, 😀"));
    EXPECT_TRUE(needs_display_order("a\u200Fb"));
    // Letters inside an isolate do not decide the paragraph's direction.
    EXPECT_FALSE(reads_right_to_left("\u2068שלום\u2069 · 12 KiB"));
    EXPECT_FALSE(reads_right_to_left("\u2068שלום\u2069"));
}

// Hostile names and file names among our own words: the name's direction controls never turn what is
// drawn after it. Each row is a line as the views compose it, and what it shows.
TEST(DisplayOrder, NamesAreIsolatesThatControlsCannotLeave) {
    std::string overrides;
    for (int count = 0; count < 5000; ++count) overrides += "\u202E";
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"a spoofed file name shows its control marked, in its letters' order",
         "◇  " + file_name_as_shown("invoice\u202Egnp.exe") + " · 12 KiB", "◇  invoice‹RLO›gnp.exe · 12 KiB"},
        {"a name leaves its controls out", name_as_shown(overrides + "gnp.exe") + "…", "gnp.exe…"},
        {"an unmatched isolate in a name does not close ours", "#  " + name_as_shown("שלום\u2069 abc") + " 5",
         "#  abc םולש 5"},
        {"a cut right-to-left name ends at its left", name_as_shown("שלום…"), "…םולש"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_order(c.line, reads_right_to_left(c.line)), c.shown) << c.what;
    EXPECT_EQ(name_as_shown("Plain name"), "Plain name");
    EXPECT_EQ(file_name_as_shown("report.pdf"), "report.pdf");
}

}  // namespace
}  // namespace kestrion::gui

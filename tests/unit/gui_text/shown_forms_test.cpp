// What a user sees of a file name, a link and a message that hold direction controls and implicit marks:
// each row is a text as another person sent it and the characters drawn, left to right. The expected
// order is written out by hand from the Unicode rules (letters of a right-to-left run reversed, Latin
// and digits in their own order); characters without a face (the isolates a message keeps) are left
// out of what is drawn, as the drawing steps leave them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "gui/text/bidi_text.hpp"
#include "gui/text/link_opener.hpp"
#include "gui/text/linked_text.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/unicode_text.hpp"
#include "headless_text_frame.hpp"

namespace kestrion::gui {
namespace {

constexpr float wide_line = 2000;

// `text` without the characters that have no face.
std::string drawn_characters(std::string_view text) {
    std::string drawn;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        const auto start = index;
        UChar32 code_point = 0;
        U8_NEXT(bytes, index, length, code_point);
        if (code_point >= 0 && u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) continue;
        drawn.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return drawn;
}

class ShownFormsTest : public HeadlessTextFrame {
protected:
    // A message as its one line draws it: its runs' texts in the order they stand, left to right.
    static std::string drawn_message(std::string_view text) {
        ImGui::NewFrame();
        const auto layout = lay_out_text(text, linked_text(text), wide_line);
        ImGui::EndFrame();
        EXPECT_EQ(layout.line_count(), 1u) << text;
        std::vector<const TextRun*> runs;
        for (const auto& run : layout.runs) runs.push_back(&run);
        std::stable_sort(runs.begin(), runs.end(), [](const TextRun* a, const TextRun* b) { return a->x < b->x; });
        std::string drawn;
        for (const auto* run : runs) drawn += layout.run_text(text, *run);
        return drawn_characters(drawn);
    }

    // A message with links laid out at `width` and drawn in a frame of its own, as often as a test asks,
    // with the pointer where the test put it; each drawing returns the toolkit's text log of its frame.
    class DrawnMessage {
    public:
        DrawnMessage(std::string text, float width) : text_(std::move(text)) {
            ImGui::NewFrame();
            layout_ = lay_out_text(text_, linked_text(text_), width);
            ImGui::EndFrame();
        }
        std::string draw() {
            frame([&] {
                origin_ = ImGui::GetCursorScreenPos();
                ImGui::LogToClipboard();
                draw_text_layout(text_, layout_, {&links_, 0xFFFF0000});
            });
            return ImGui::GetClipboardText();
        }
        // The pointer `x` right of the message's first line's start, halfway down it.
        void point_at(float x) const {
            ImGui::GetIO().MousePos = {origin_.x + x, origin_.y + ImGui::GetTextLineHeight() * 0.5f};
        }
        const std::vector<std::string>& opened() const { return links_.opened; }

    private:
        std::string text_;
        TextLayout layout_;
        RecordingLinks links_;
        ImVec2 origin_;
    };
};

// An attachment line holding the file name, as the message row draws it.
std::string drawn_file_line(std::string_view name) {
    const auto line = "◇  " + file_name_as_shown(name) + " · 1 KiB";
    return drawn_characters(display_order(line, reads_right_to_left(line)));
}

TEST(ShownForms, FileNamesAreDrawnAsWritten) {
    struct Case {
        const char* what;
        const char* name;
        const char* drawn;
    };
    const Case cases[] = {
        {"a name as it is", "report.pdf", "◇  report.pdf · 1 KiB"},
        {"right-to-left marks that turned .exe into .png", "\u200Fpng\u200F.exe", "◇  ‹RLM›png‹RLM›.exe · 1 KiB"},
        {"two of them hiding .exe behind .txt", "\u200Fcod.\u200Ftxt.exe", "◇  ‹RLM›cod.‹RLM›txt.exe · 1 KiB"},
        {"a left-to-right mark after Hebrew", "\u05D0\u200E.exe", "◇  \u05D0‹LRM›.exe · 1 KiB"},
        {"an Arabic letter mark", "\u061Cgnp.exe", "◇  ‹ALM›gnp.exe · 1 KiB"},
        {"a Syriac abbreviation mark, shown by its number", "\u070Fpng\u070F.exe", "◇  ‹U+070F›png‹U+070F›.exe · 1 KiB"},
        {"unassigned code points of right-to-left blocks", "\u086Fpng\u086F.exe", "◇  ‹U+086F›png‹U+086F›.exe · 1 KiB"},
        {"one beyond the first plane", "\U0001EEF2cod.\U0001EEF2txt.exe", "◇  ‹U+1EEF2›cod.‹U+1EEF2›txt.exe · 1 KiB"},
        {"the classic override", "invoice\u202Egnp.exe", "◇  invoice‹RLO›gnp.exe · 1 KiB"},
        {"every embedding and override", "a\u202Ab\u202Bc\u202Cd\u202De", "◇  a‹LRE›b‹RLE›c‹PDF›d‹LRO›e · 1 KiB"},
        {"every isolate", "f\u2066g\u2067h\u2068i\u2069j", "◇  f‹LRI›g‹RLI›h‹FSI›i‹PDI›j · 1 KiB"},
        // Letters in the order they are stored, whatever their script: the name is what the file is called.
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD.txt", "◇  \u05E9\u05DC\u05D5\u05DD.txt · 1 KiB"},
        {"Arabic, its letters unjoined", "\u0628\u0644\u062F.pdf", "◇  \u0628\u0644\u062F.pdf · 1 KiB"},
        {"brackets keep their faces", "(\u05D0).txt", "◇  (\u05D0).txt · 1 KiB"},
        // What ends a paragraph or a segment ends the override too, and a line break would start a line
        // of its own: each is shown as a mark.
        {"a line feed before Hebrew", "x\n\u05D0.exe", "◇  x‹LF›\u05D0.exe · 1 KiB"},
        {"a carriage return", "a\r\u05D0\u05D1.txt", "◇  a‹CR›\u05D0\u05D1.txt · 1 KiB"},
        {"a paragraph separator", "a\u2029\u05D0\u05D1.txt", "◇  a‹PS›\u05D0\u05D1.txt · 1 KiB"},
        {"a next line", "a\u0085\u05D0\u05D1.txt", "◇  a‹NEL›\u05D0\u05D1.txt · 1 KiB"},
        {"a record separator", "a\u001E\u05D0.txt", "◇  a‹RS›\u05D0.txt · 1 KiB"},
        {"a tab", "a\t\u05D0.txt", "◇  a‹TAB›\u05D0.txt · 1 KiB"},
        {"what takes no room", "a\u200Bb\u200Dc\u00ADd\uFEFFe\u2060f.txt", "◇  a‹ZWSP›b‹ZWJ›c‹SHY›d‹ZWNBSP›e‹WJ›f.txt · 1 KiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn_file_line(c.name), c.drawn) << c.what;
}

// Every code point, sorted by what ICU says it is, against what names, file names and the badge letter
// make of it. A strong right-to-left letter (bidi class R or AL, the defaults of unassigned code points
// included) that shows no letter of its own turns its neighbours round unseen: names leave it out, the
// badge passes over it and a file name shows it as a mark, as they do U+200E and the explicit controls.
// A right-to-left letter with a face is kept everywhere, and so is every other character in a name.
TEST(ShownForms, EveryCodePointThatTurnsTextUnseenIsAMark) {
    enum class Kind { unseen_strong, explicit_control, right_to_left_letter, other };
    const auto kind_of = [](UChar32 code_point) {
        if ((code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069))
            return Kind::explicit_control;
        if (code_point == 0x200E) return Kind::unseen_strong;
        const auto direction = u_charDirection(code_point);
        if (direction != U_RIGHT_TO_LEFT && direction != U_RIGHT_TO_LEFT_ARABIC) return Kind::other;
        const auto type = u_charType(code_point);
        const bool no_letter = type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR ||
                               u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        return no_letter ? Kind::unseen_strong : Kind::right_to_left_letter;
    };
    std::vector<UChar32> unseen;
    std::size_t letters = 0;
    for (UChar32 code_point = 0; code_point < 0x110000; ++code_point) {
        if (U_IS_SURROGATE(code_point)) continue;   // no UTF-8 text holds one
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, code_point);
        const std::string character(bytes, static_cast<std::size_t>(length));
        const std::string name = "a" + character + "b";
        const auto marked = marked_controls(name, MarkedControls::every_control);
        switch (kind_of(code_point)) {
        case Kind::unseen_strong:
        case Kind::explicit_control:
            if (kind_of(code_point) == Kind::unseen_strong) unseen.push_back(code_point);
            ASSERT_EQ(without_direction_controls(name), "ab") << std::hex << code_point;
            ASSERT_EQ(avatar_letter(character + "x"), "X") << std::hex << code_point;
            ASSERT_TRUE(marked && marked->marks.size() == 1 && marked->text.starts_with("a\u2039") &&
                        marked->text.ends_with("\u203Ab"))
                << std::hex << code_point;
            break;
        case Kind::right_to_left_letter:
            ++letters;
            ASSERT_EQ(without_direction_controls(name), name) << std::hex << code_point;
            ASSERT_FALSE(marked) << std::hex << code_point;
            break;
        case Kind::other:
            ASSERT_EQ(without_direction_controls(name), name) << std::hex << code_point;
            break;
        }
    }
    // Those that were seen to turn names round, among them.
    for (const UChar32 seen : {0x061C, 0x070F, 0x200F, 0x05FF, 0x07FB, 0x086F, 0x1EEF2})
        EXPECT_NE(std::find(unseen.begin(), unseen.end(), seen), unseen.end()) << std::hex << seen;
    EXPECT_GT(letters, 1000u);
}

// A sender's name before the time, as a message row's head draws it.
std::string drawn_name_line(std::string_view name) {
    const auto line = name_as_shown(name) + "  12:30";
    return drawn_characters(display_order(line, reads_right_to_left(line)));
}

TEST(ShownForms, NamesReadInTheDirectionOfTheirFirstLetter) {
    struct Case {
        const char* what;
        const char* name;
        const char* drawn;
    };
    const Case cases[] = {
        {"a name as it is", "Lee Bob", "Lee Bob  12:30"},
        // A mark at the front would turn the name's isolate right-to-left and its words round, so that
        // it reads as another person's name.
        {"a right-to-left mark in front", "\u200FLee Bob", "Lee Bob  12:30"},
        {"an Arabic letter mark in front", "\u061CLee Bob", "Lee Bob  12:30"},
        {"Syriac abbreviation marks inside a word", "\u070FHar\u070Fbour", "Harbour  12:30"},
        {"a Syriac abbreviation mark before a number", "\u070F2 Bob", "2 Bob  12:30"},
        {"a Syriac abbreviation mark in a file-like name", "\u070Fpng\u070F.exe", "png.exe  12:30"},
        {"unassigned Hebrew code points inside a word", "\u05FFbour\u05FFHar", "bourHar  12:30"},
        {"unassigned Samaritan ones in a file-like name", "\u086Fpng\u086F.exe", "png.exe  12:30"},
        {"an unassigned N'Ko one in front", "\u07FBLee Bob", "Lee Bob  12:30"},
        {"an unassigned Arabic mathematical one before a number", "\U0001EEF22 Bob", "2 Bob  12:30"},
        {"a right-to-left mark between the words", "Lee \u200FBob", "Lee Bob  12:30"},
        {"a left-to-right mark before Hebrew", "\u200E\u05E9\u05DC\u05D5\u05DD abc", "abc \u05DD\u05D5\u05DC\u05E9  12:30"},
        {"Hebrew alone", "\u05E9\u05DC\u05D5\u05DD", "\u05DD\u05D5\u05DC\u05E9  12:30"},
        {"an override", "Lee\u202E Bob", "Lee Bob  12:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn_name_line(c.name), c.drawn) << c.what;
}

TEST_F(ShownFormsTest, LinksAndMessagesAreDrawnAsTheyRead) {
    struct Case {
        const char* what;
        const char* message;
        const char* drawn;
    };
    const Case cases[] = {
        // A link: its letters in stored order, every control and mark in it shown.
        {"an override in a link", "the photo: https://example.org/\u202Egnp.exe",
         "the photo: https://example.org/‹RLO›gnp.exe"},
        {"a longer one", "https://example.org/\u202Ehtap/elpmaxe.google.com//:sptth",
         "https://example.org/‹RLO›htap/elpmaxe.google.com//:sptth"},
        {"a right-to-left mark in a link", "see https://a.example/\u200Fx\u200F.exe now", "see https://a.example/‹RLM›x‹RLM›.exe now"},
        {"a left-to-right mark in a link", "https://a.example/\u05D0\u200E.exe", "https://a.example/\u05D0‹LRM›.exe"},
        {"an Arabic letter mark in a link", "https://a.example/\u061Cx", "https://a.example/‹ALM›x"},
        {"a Syriac abbreviation mark in a link", "https://a.example/\u070Fx\u070F.exe", "https://a.example/‹U+070F›x‹U+070F›.exe"},
        {"an unassigned Hebrew code point in a link", "https://a.example/\u05FFx\u05FF.exe", "https://a.example/‹U+05FF›x‹U+05FF›.exe"},
        {"isolates in a link", "https://a.example/\u2067x\u2069", "https://a.example/‹RLI›x‹PDI›"},
        {"a zero-width space in a link's host", "https://exa\u200Bmple.org/", "https://exa‹ZWSP›mple.org/"},
        {"Hebrew in a link, in stored order", "https://a.example/\u05D0\u05D1", "https://a.example/\u05D0\u05D1"},
        {"a link among right-to-left words keeps its every character in place",
         "\u05E9\u05DC\u05D5\u05DD https://a.example/x/ \u05E2\u05D5\u05DC\u05DD",
         "\u05DD\u05DC\u05D5\u05E2 https://a.example/x/ \u05DD\u05D5\u05DC\u05E9"},
        // Prose: an embedding or override is a mark and turns nothing.
        {"an override", "\u202Egnp.exe", "‹RLO›gnp.exe"},
        {"the pattern of Trojan Source", "\u202Egnp.exe\u2066\u2069tail", "‹RLO›gnp.exetail"},
        {"an override up to its pop", "ab \u202Ecd ef\u202C gh", "ab ‹RLO›cd ef‹PDF› gh"},
        {"each embedding and override", "a\u202Ab \u202Bc \u202Dd", "a‹LRE›b ‹RLE›c ‹LRO›d"},
        // The implicit marks and the isolates keep working in prose.
        {"a right-to-left mark keeps the exclamation with the Hebrew", "\u05E9\u05DC\u05D5\u05DD\u200F!",
         "!\u05DD\u05D5\u05DC\u05E9"},
        {"a right-to-left mark cannot turn Latin words round", "abc\u200F def", "abc def"},
        {"a left-to-right mark keeps numbers in the order they are written", "\u05D0 1\u200E 2", "1 2 \u05D0"},
        {"without it they follow the Hebrew", "\u05D0 1 2", "2 1 \u05D0"},
        {"an isolate turns its own words only", "x \u2067\u05D0\u05D1 \u05D2\u05D3\u2069 y",
         "x \u05D3\u05D2 \u05D1\u05D0 y"},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn_message(c.message), c.drawn) << c.what;
}

// Hovering a link shows, beside the pointer, the address a click opens, its controls marked. What a
// frame drew is read from the toolkit's text log, which the end of a window (the row's, or the
// tooltip's inside it) puts on the clipboard.
TEST_F(ShownFormsTest, AHoveredLinkShowsWhatAClickOpens) {
    const std::string address = "https://example.org/\u202Egnp.exe";
    const std::string shown = "https://example.org/‹RLO›gnp.exe";
    DrawnMessage message("the photo: " + address + " here", wide_line);
    const auto times_shown = [&](const std::string& logged) {
        int count = 0;
        for (auto at = logged.find(shown); at != std::string::npos; at = logged.find(shown, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(times_shown(message.draw()), 1) << "the link in its row";
    message.point_at(14 * built_in_character_width);
    message.draw();
    EXPECT_EQ(times_shown(message.draw()), 2) << "and in the tooltip";
    auto& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    message.draw();
    io.MouseDown[0] = false;
    message.draw();
    EXPECT_EQ(message.opened(), std::vector<std::string>{address});
}

// A message that begins with a link and goes on in Hebrew reads right to left, the link drawn at its
// right end after the words: hovered there, it still shows its own address.
TEST_F(ShownFormsTest, ALinkAtTheStartOfARightToLeftMessageShowsItsAddress) {
    constexpr float line = 600;   // within the frame's window, which the pointer must be over
    const std::string address = "https://a.example/x";
    DrawnMessage message(address + " \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", line);
    message.draw();
    bool shown_in_a_tooltip = false;
    for (float x = 0; x < line && !shown_in_a_tooltip; x += built_in_character_width) {
        message.point_at(x);
        message.draw();
        const std::string logged = message.draw();
        shown_in_a_tooltip = logged.find(address) != logged.rfind(address);
    }
    EXPECT_TRUE(shown_in_a_tooltip) << "the link's address in a tooltip somewhere along the line";
}

}  // namespace
}  // namespace kestrion::gui

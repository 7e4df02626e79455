// Message text laid out and drawn headless in ImGui's built-in font, whose every ASCII character is
// seven pixels wide, so widths in the tables are counted in characters. Debian's ImGui is built without
// its assertions, so the draw-list limit that ends the desktop is checked here by counting vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/text/combining_marks.hpp"
#include "gui/text/link_opener.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/text/linked_text.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/visible_text.hpp"
#include "headless_text_frame.hpp"

namespace kestrion::gui {
namespace {

constexpr float character_width = built_in_character_width;
constexpr int largest_draw_list = 1 << 16;   // vertices a draw list with 16-bit indices can hold

void append_utf8(std::string& text, char32_t character) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, character);
    text.append(bytes, static_cast<std::size_t>(length));
}

class TextLayoutTest : public HeadlessTextFrame {
protected:
    // Each line as its runs, "L:" before a link's and "P:" before plain text, runs joined by "|"; every
    // link run is checked to name the whole link it is part of.
    static TextLayout layout_of(std::string_view text, float characters) {
        ImGui::NewFrame();
        auto layout = lay_out_text(text, linked_text(text), characters * character_width);
        ImGui::EndFrame();
        return layout;
    }

    static std::vector<std::string> lines_of(std::string_view text, float characters) {
        std::vector<std::string> lines;
        const auto layout = layout_of(text, characters);
        for (std::size_t line = 0; line < layout.line_count(); ++line) {
            std::string shown;
            for (auto index = layout.line_starts[line]; index < layout.line_starts[line + 1]; ++index) {
                const auto& run = layout.runs[index];
                if (!shown.empty()) shown += "|";
                shown += (run.link() ? "L:" : "P:") + std::string(layout.run_text(text, run));
                if (run.link()) {
                    const auto link = text.substr(run.link_begin, run.link_end - run.link_begin);
                    EXPECT_TRUE(link.starts_with("http")) << link;
                    EXPECT_LE(run.link_begin, run.begin);
                    EXPECT_GE(run.link_end, run.end);
                }
            }
            lines.push_back(shown);
        }
        return lines;
    }
};

TEST_F(TextLayoutTest, LinesOfLinksAndWords) {
    struct Case {
        const char* text;
        float characters;   // the line's width
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", 10, {}},
        {"hello world", 11, {"P:hello |P:world"}},
        {"hello world", 10, {"P:hello ", "P:world"}},
        {"a\n\nb", 10, {"P:a", "", "P:b"}},
        {"a\n", 10, {"P:a"}},
        // A word longer than the line breaks between characters, on a line of its own.
        {"ab abcdefghijklmnopqrstuvwxy", 10, {"P:ab ", "P:abcdefghij", "P:klmnopqrst", "P:uvwxy"}},
        // A link that fits the line, one exactly as wide, and longer ones wrap as links.
        {"http://a.b", 12, {"L:http://a.b"}},
        {"http://a.b", 10, {"L:http://a.b"}},
        {"https://a.b/c", 10, {"L:https://a.", "L:b/c"}},
        {"https://example.org/a/b/c/d/e", 10, {"L:https://ex", "L:ample.org/", "L:a/b/c/d/e"}},
        // A link at a line's end goes to the next line whole when it fits there.
        {"ab http://c.d", 10, {"P:ab ", "L:http://c.d"}},
        {"ab http://c.d/efghijk", 10, {"P:ab ", "L:http://c.d", "L:/efghijk"}},
        // A line end after a link ends the line; a space after it hangs at the edge.
        {"http://a.b\nnext", 10, {"L:http://a.b", "P:next"}},
        {"see http://a.b\nnext", 20, {"P:see |L:http://a.b", "P:next"}},
        {"http://a.b next", 10, {"L:http://a.b|P: ", "P:next"}},
        {"(http://a.b/cdefgh).\nok", 10, {"P:(http://a.", "P:b/cdefgh).", "P:ok"}},
        {"go http://a.b/cdefgh).\nok", 10, {"P:go ", "L:http://a.b", "L:/cdefgh|P:).", "P:ok"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.text, c.characters), c.lines) << c.text;
}

// Right-to-left words stand in display order, each turned; the runs keep the bytes they came from.
// ImGui's built-in font has no Hebrew, so every letter takes the replacement glyph's seven pixels.
TEST_F(TextLayoutTest, LinesWithRightToLeftWords) {
    struct Case {
        const char* text;
        float characters;
        std::vector<std::string> lines;
        float first_x;   // in characters: a right-to-left paragraph stands against the right edge
    };
    const Case cases[] = {
        {"אבג דהו", 20, {"P:והד|P: |P:גבא"}, 13},
        {"see אבג דהו now", 30, {"P:see|P: |P:והד|P: |P:גבא|P: |P:now"}, 0},
        {"שלום https://a.b", 20, {"L:https://a.b|P: |P:םולש"}, 4},
        {"שלום עולם, see 42", 20, {"P:see|P: |P:42|P: |P:,םלוע|P: |P:םולש"}, 3},
        {"אבג דהו\nplain", 20, {"P:והד|P: |P:גבא", "P:plain"}, 13},
        // The second line of a right-to-left paragraph reads right to left too, though it starts in Latin.
        {"אבגדה xyz", 6, {"P: |P:הדגבא", "P:xyz"}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_of(c.text, c.characters), c.lines) << c.text;
        const auto layout = layout_of(c.text, c.characters);
        EXPECT_EQ(layout.runs.front().x, c.first_x * character_width) << c.text;
    }
}

// Texts made to mislead or to stall: an override is shown as a mark and turns nothing (how every
// control is shown is the table of shown_forms_test.cpp); a stack of combining marks (none of them in
// the built-in font) takes no room, so the lines it is measured in are the lines it is drawn in.
TEST_F(TextLayoutTest, HostileTextsStayInsideTheirParagraphAndTheirMeasure) {
    std::string overrides;
    for (int count = 0; count < 5000; ++count) overrides += "\u202E";
    struct Case {
        const char* what;
        std::string text;
        float characters;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"an override is a mark", "\u202Egnp.exe\nnext", 20, {"P:\u2039RLO\u203Agnp.exe", "P:next"}},
        {"thousands of them are thousands of marks", overrides + "gnp.exe", 5000 * 5 + 7, {"P:" + with_direction_controls_marked(overrides) + "gnp.exe"}},
        {"an isolate turns its own words only", "x \u2067אב גד\u2069 y", 20, {"P:x|P: |P:דג|P: |P:בא|P: |P:y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.text, c.characters), c.lines) << c.what;

    std::string marks;   // 50: the first 25 of the supplement's block and of the marks for symbols
    for (char32_t mark = 0x1DC0; mark < 0x1DC0 + 25; ++mark) {
        for (const char32_t each : {mark, static_cast<char32_t>(mark - 0x1DC0 + 0x20D0)}) {
            ASSERT_TRUE(is_combining_mark(each)) << std::hex << static_cast<std::uint32_t>(each);
            append_utf8(marks, each);
        }
    }
    std::string stacked;
    for (int letter = 0; letter < 2000; ++letter) stacked += "c" + marks;
    const float width = 600;
    const std::size_t expected_lines = (2000 * 7 + 599) / 600;
    float measured = 0;
    float lowest_glyph = 0;
    ImVec2 origin;
    frame([&] {
        const auto layout = lay_out_text(stacked, linked_text(stacked), width);
        measured = text_layout_height(layout);
        EXPECT_EQ(layout.line_count(), expected_lines);
        origin = ImGui::GetCursorScreenPos();
        const auto& vertices = ImGui::GetWindowDrawList()->VtxBuffer;
        const int before = vertices.Size;
        draw_text_layout(stacked, layout, {});
        for (int index = before; index < vertices.Size; ++index)
            lowest_glyph = std::max(lowest_glyph, vertices[index].pos.y - origin.y);
    });
    const float line_height = measured / static_cast<float>(expected_lines);
    EXPECT_GT(lowest_glyph, measured - line_height) << "the last measured line is drawn";
    EXPECT_LE(lowest_glyph, measured) << "nothing is drawn below the measured height";
}

TEST_F(TextLayoutTest, HugeTextsDrawOnlyWhatShows) {
    const std::string one_word(1 << 20, 'w');
    std::string short_words;
    for (int word = 0; word < 100000; ++word) short_words += "ab ";
    const std::string link = "https://example.org/" + std::string(1 << 20, 'l');
    for (const std::string* text : std::initializer_list<const std::string*>{&one_word, &short_words, &link}) {
        const auto pieces = linked_text(*text);
        RecordingLinks links;
        const int vertices = frame([&] {
            const auto layout = lay_out_text(*text, pieces, 600);
            EXPECT_GT(layout.line_count(), 1000u);
            draw_text_layout(*text, layout, {&links, 0xFFFF0000});
        });
        EXPECT_LT(vertices, largest_draw_list / 2) << text->substr(0, 20);
        // And as a name: one line, measured no further than the window is wide.
        const int name_vertices = frame([&] {
            visible_text(*text);
            EXPECT_LE(ImGui::GetItemRectSize().x, ImGui::GetIO().DisplaySize.x);
        });
        EXPECT_LT(name_vertices, largest_draw_list / 16) << text->substr(0, 20);
    }
}

TEST_F(TextLayoutTest, EveryLineOfALongLinkOpensTheWholeLink) {
    const std::string url = "https://example.org/" + std::string(130, 'x');
    const std::string text = "read " + url + " now";
    const auto pieces = linked_text(text);
    RecordingLinks links;
    ImVec2 origin;
    float line_height = 0;
    const float width = 40 * character_width;
    const auto draw = [&] {
        origin = ImGui::GetCursorScreenPos();
        line_height = ImGui::GetTextLineHeight();
        draw_text_layout(text, lay_out_text(text, pieces, width), {&links, 0xFFFF0000});
    };
    frame(draw);
    auto& io = ImGui::GetIO();
    for (const int line : {1, 2, 4}) {
        // Over the line, then pressed, then released: a click as the toolkit sees one.
        io.MousePos = {origin.x + 3 * character_width, origin.y + line_height * (static_cast<float>(line) + 0.5f)};
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        ASSERT_EQ(links.opened.size(), 1u) << "line " << line;
        EXPECT_EQ(links.opened.front(), url);
        links.opened.clear();
    }
    // The plain word beside the link opens nothing.
    io.MousePos = {origin.x + 2 * character_width, origin.y + line_height * 0.5f};
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    EXPECT_TRUE(links.opened.empty());
}

}  // namespace
}  // namespace kestrion::gui

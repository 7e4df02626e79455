// A message row's measured height (what the conversation page scrolls by) against the room its drawing
// takes, headless in ImGui's built-in font: the same before and after the atlas is built again with
// characters it lacked, which then measure as themselves instead of the replacement glyph. Then in the
// desktop's own fonts and theme, with marks the built-in font has none of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <unicode/utf8.h>

#include "gui/shell/fonts.hpp"
#include "gui/shell/theme.hpp"
#include "gui/text/combining_marks.hpp"
#include "gui/text/font_coverage.hpp"
#include "gui/text/font_files.hpp"
#include "gui/views/message_row.hpp"
#include "unit/gui_windows/headless_frames.hpp"

namespace kestrion::gui {
namespace {

struct RowRoom {
    float measured = 0;   // what `message_height` gives
    float drawn = 0;      // the height `message` takes
    float lowest_ink = 0; // the lowest point it draws, from the row's top
};

class MessageRowHeight : public ::testing::Test {
protected:
    // The row in a window 700 points wide.
    RowRoom room_of(const MessageRow& row) {
        RowRoom room;
        frames_.draw([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({700, 700});
            ImGui::Begin("##rows", nullptr, ImGuiWindowFlags_NoDecoration);
            room.measured = message_height(row, 0, frames_.services());
            const float top = ImGui::GetCursorPosY();
            const float top_on_screen = ImGui::GetCursorScreenPos().y;
            const auto& vertices = ImGui::GetWindowDrawList()->VtxBuffer;
            const int before = vertices.Size;
            message(row, 0, 0, frames_.services());
            room.drawn = ImGui::GetCursorPosY() - top;
            for (int index = before; index < vertices.Size; ++index)
                room.lowest_ink = std::max(room.lowest_ink, vertices[index].pos.y - top_on_screen);
            ImGui::End();
        });
        return room;
    }

    kestrion::testing::HeadlessFrames frames_;
};

TEST_F(MessageRowHeight, FollowsTheAtlasItIsDrawnWith) {
    constexpr char32_t ideograph = 0x4E2D;
    std::string ideographs;
    for (int count = 0; count < 3000; ++count) ideographs += "\u4E2D";
    const MessageRow row{"Ada", ideographs, 0};
    const RowRoom before = room_of(row);
    EXPECT_FLOAT_EQ(before.measured, before.drawn);

    // What a build with the character met gives: a glyph of its own, narrower than the replacement.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    font->AddGlyph(nullptr, static_cast<ImWchar>(ideograph), 0, 0, 0, 0, 0, 0, 0, 0, 1.0f);
    font->BuildLookupTable();
    const RowRoom after = room_of(row);
    EXPECT_LT(after.drawn, before.drawn);
    EXPECT_FLOAT_EQ(after.measured, after.drawn);
}

// A message of the user's own not yet confirmed: its state in the header, why it did not go and its
// buttons under the text take the room they measure, in each of its forms.
TEST_F(MessageRowHeight, AnOutgoingRowTakesWhatItMeasures) {
    constexpr std::string_view actions[] = {"Send again", "Edit"};
    const protocol::Attachment file{.id = {}, .filename = "notes.txt", .content_type = "text/plain", .size = 5};
    struct Case {
        const char* name;
        OutgoingState state;
        const protocol::Attachment* attachment;
    };
    const Case cases[] = {
        {"on its way", {"Sending…", colour::muted_text, true, {}, {}}, nullptr},
        {"did not go", {"Not sent", colour::warning, false, "server returned 500 Internal Server Error", actions}, nullptr},
        {"a file that did not go", {"Not sent", colour::warning, false, "refused", actions}, &file},
        {"no reason given", {"Not sent", colour::warning, false, {}, actions}, nullptr},
    };
    for (const Case& c : cases) {
        MessageRow row{"Ada", "a few words of the user's own", 0};
        row.outgoing = &c.state;
        row.attachment = c.attachment;
        const RowRoom room = room_of(row);
        EXPECT_FLOAT_EQ(room.measured, room.drawn) << c.name;
        EXPECT_LE(room.lowest_ink, room.drawn) << c.name;
    }
    MessageRow plain{"Ada", "a few words of the user's own", 0};
    MessageRow failed = plain;
    failed.outgoing = &cases[1].state;
    EXPECT_GT(room_of(failed).drawn, room_of(plain).drawn) << "the reason and the buttons take room of their own";
}

// 50 marks for each letter: the first 25 of the supplement's block and of the marks for symbols, none in
// the combining block every atlas holds.
std::vector<char32_t> stacked_marks() {
    std::vector<char32_t> marks;
    for (char32_t mark = 0x1DC0; mark < 0x1DC0 + 25; ++mark) {
        marks.push_back(mark);
        marks.push_back(mark - 0x1DC0 + 0x20D0);
    }
    std::sort(marks.begin(), marks.end());
    return marks;
}

// The atlas as the desktop builds it before and after it met the marks in a message, built once for the
// suite.
class MessageRowHeightInTheDesktopFonts : public MessageRowHeight {
protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<FontFiles>(open_font_files());
        GlyphRequest met;
        met.body_only = stacked_marks();
        marks_met_ = std::make_unique<BuiltFonts>(build_fonts(*files_, met));
        marks_not_met_ = std::make_unique<BuiltFonts>(build_fonts(*files_, {}));
    }
    static void TearDownTestSuite() {
        marks_met_.reset();
        marks_not_met_.reset();
        files_.reset();
    }

    MessageRowHeightInTheDesktopFonts() : own_atlas_(ImGui::GetIO().Fonts) { apply_theme(ImGui::GetStyle()); }
    // The context deletes the atlas it made, not the suite's.
    ~MessageRowHeightInTheDesktopFonts() override { ImGui::GetIO().Fonts = own_atlas_; }

    void draw_with(const BuiltFonts& built) {
        ImGui::GetIO().Fonts = built.atlas.get();
        frames_.services().fonts = built.fonts;
    }

    static std::unique_ptr<FontFiles> files_;
    static std::unique_ptr<BuiltFonts> marks_met_;
    static std::unique_ptr<BuiltFonts> marks_not_met_;
    ImFontAtlas* own_atlas_;
};

std::unique_ptr<FontFiles> MessageRowHeightInTheDesktopFonts::files_;
std::unique_ptr<BuiltFonts> MessageRowHeightInTheDesktopFonts::marks_met_;
std::unique_ptr<BuiltFonts> MessageRowHeightInTheDesktopFonts::marks_not_met_;

// A message whose last word is 2,000 letters each under the 50 marks: the marks a face has are in the
// atlas once met, and take no room there or before (when they are not drawn at all), so the row
// measures what it draws, as much as the letters alone take, and draws nothing below what it measured.
TEST_F(MessageRowHeightInTheDesktopFonts, StackedMarksTakeNoRoom) {
    const FontCoverage coverage(*files_);
    std::string marks;
    std::size_t drawable = 0;
    for (const char32_t mark : stacked_marks()) {
        ASSERT_TRUE(is_combining_mark(mark)) << std::hex << static_cast<std::uint32_t>(mark);
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, mark);
        marks.append(bytes, static_cast<std::size_t>(length));
        if (!coverage.has(mark)) continue;
        ++drawable;
        const ImFontGlyph* glyph = marks_met_->fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(mark));
        ASSERT_NE(glyph, nullptr) << std::hex << static_cast<std::uint32_t>(mark);
        EXPECT_EQ(glyph->AdvanceX, 0.0F) << std::hex << static_cast<std::uint32_t>(mark);
        EXPECT_EQ(marks_not_met_->fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(mark)), nullptr);
    }
    EXPECT_GT(drawable, 0U) << "a face has some of them";

    std::string stacked = "The last word: ";
    std::string letters = stacked;
    for (int letter = 0; letter < 2000; ++letter) {
        stacked += "c" + marks;
        letters += "c";
    }
    struct AtlasCase {
        const char* name;
        const BuiltFonts& fonts;
    };
    const AtlasCase cases[] = {{"the marks met", *marks_met_}, {"not met yet", *marks_not_met_}};
    for (const AtlasCase& c : cases) {
        draw_with(c.fonts);
        const RowRoom with_marks = room_of({"Ada", stacked, 0});
        const RowRoom plain = room_of({"Ada", letters, 0});
        EXPECT_FLOAT_EQ(with_marks.measured, with_marks.drawn) << c.name;
        EXPECT_FLOAT_EQ(with_marks.measured, plain.measured) << c.name << ": the marks take no room";
        EXPECT_LE(with_marks.lowest_ink, with_marks.measured) << c.name;
        EXPECT_GT(with_marks.lowest_ink, plain.lowest_ink - c.fonts.fonts.body->FontSize) << c.name << ": its last line is drawn";
    }
}

}  // namespace
}  // namespace kestrion::gui

// What the drawing helpers tell of the characters they draw, headless in ImGui's built-in font: it has
// Latin-1 (é) and nothing past it (中, the marks), so "missing" tells the latter alone. Every path a
// text takes is covered: the toolkit's own calls for a short text, the measuring steps for a long one
// and for a message's layout, and a label drawn inside a clip rectangle of its own.
#include "gui/text/drawn_characters.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/text/linked_text.hpp"
#include "gui/text/presentation_slots.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/visible_text.hpp"

namespace kestrion::gui {
namespace {

class RecordingKeeper final : public DrawnCharacters {
public:
    void drawn(char32_t character, GlyphUse use) override { told.emplace_back(character, use); }
    std::vector<std::pair<char32_t, GlyphUse>> told;
};

class DrawnCharactersTest : public ::testing::Test {
protected:
    DrawnCharactersTest() {
        ImGui::CreateContext();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1040, 700};
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        heading_ = io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    ~DrawnCharactersTest() override {
        tell_drawn_characters(nullptr, DrawnReport::none);
        ImGui::DestroyContext();
    }

    // The characters one frame told while `body` drew inside a window that fills the display.
    std::vector<std::pair<char32_t, GlyphUse>> told_by(DrawnReport report, const std::function<void()>& body) {
        RecordingKeeper keeper;
        tell_drawn_characters(&keeper, report);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##text", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
        tell_drawn_characters(nullptr, DrawnReport::none);
        return keeper.told;
    }

    ImFont* heading_ = nullptr;
};

TEST_F(DrawnCharactersTest, TellsWhatTheFrameAsksOfWhatShows) {
    const std::string long_text = "中" + std::string(2000, 'a');   // past the toolkit's share: drawn by the steps
    const std::string long_line_ending_far_right = std::string(2000, 'a') + "中";
    const std::string laid_out = "é中\u1DC0 x";                     // the mark is not drawn: the atlas lacks it
    const char32_t heart_in_colour = *presentation_slot(0x2764, 0xFE0F);
    struct TellCase {
        const char* name;
        DrawnReport report;
        std::function<void()> draw;
        std::u32string told;
        GlyphUse use = GlyphUse::body;
    };
    const TellCase cases[] = {
        {"nothing unless asked", DrawnReport::none, [] { visible_text("é中"); }, U""},
        {"a short text: what the atlas lacks", DrawnReport::missing, [] { visible_text("é中 x"); }, U"中"},
        {"a short text: every character", DrawnReport::every, [] { visible_text("é中 x"); }, U"é中"},
        {"a selector pair as its slot", DrawnReport::every, [] { visible_text("❤️"); }, std::u32string{heart_in_colour}},
        {"in another style", DrawnReport::missing,
         [this] {
             ImGui::PushFont(heading_);
             visible_text("中");
             ImGui::PopFont();
         },
         U"中", GlyphUse::every_style},
        {"a short text out of view", DrawnReport::every,
         [] {
             ImGui::SetCursorPosY(2000);
             visible_text("é中");
         },
         U""},
        {"a long text", DrawnReport::missing, [&] { visible_text(long_text); }, U"中"},
        {"a long line, past the window's width", DrawnReport::every, [&] { visible_text(long_line_ending_far_right); }, U""},
        {"a message's layout, a mark not drawn", DrawnReport::missing,
         [&] { draw_text_layout(laid_out, lay_out_text(laid_out, linked_text(laid_out), 600), {}); }, U"中\u1DC0"},
        {"a label in its own clip", DrawnReport::missing,
         [] {
             auto& draw_list = *ImGui::GetWindowDrawList();
             draw_list.PushClipRect({0, 0}, {100, 100}, true);
             draw_visible_text(draw_list, {10, 10}, 0xFFFFFFFF, "é中");
             draw_visible_text(draw_list, {10, 200}, 0xFFFFFFFF, "字");
             draw_list.PopClipRect();
         },
         U"中"},
    };
    for (const TellCase& c : cases) {
        std::u32string told;
        for (const auto& [character, use] : told_by(c.report, c.draw)) {
            told += character;
            EXPECT_EQ(use, c.use) << c.name;
        }
        EXPECT_EQ(told, c.told) << c.name;
    }
}

// A glyph that keeps a character's room while its pixels are on their way: the measuring steps give it
// its own width, it draws nothing, and it is told as one the atlas lacks.
TEST_F(DrawnCharactersTest, AGlyphAwaitingItsPixelsTakesItsRoomAndIsToldAsLacking) {
    constexpr char32_t awaited = U'字';
    constexpr float width = 17;
    ImFont* body = ImGui::GetIO().Fonts->Fonts[0];
    body->AddGlyph(nullptr, static_cast<ImWchar>(awaited), 0, 0, 0, 0, 0, 0, 0, 0, width);
    mark_awaiting_pixels(body->Glyphs.back());
    body->BuildLookupTable();
    ASSERT_TRUE(awaits_pixels(*body->FindGlyphNoFallback(static_cast<ImWchar>(awaited))));

    float measured = 0;
    int vertices = 0;
    const auto told = told_by(DrawnReport::missing, [&] {
        measured = line_width_up_to("a字a", unlimited_width) - line_width_up_to("aa", unlimited_width);
        auto& draw_list = *ImGui::GetWindowDrawList();
        const int before = draw_list.VtxBuffer.Size;
        draw_visible_text(draw_list, {10, 10}, 0xFFFFFFFF, "字");
        vertices = draw_list.VtxBuffer.Size - before;
    });
    EXPECT_FLOAT_EQ(measured, width);
    EXPECT_EQ(vertices, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().first, awaited);
}

}  // namespace
}  // namespace kestrion::gui

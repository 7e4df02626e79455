// A message row's measured height (what the conversation page scrolls by) against the room its drawing
// takes, headless in ImGui's built-in font: the same before and after the atlas is built again with
// characters it lacked, which then measure as themselves instead of the replacement glyph.
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "gui/views/message_row.hpp"
#include "unit/gui_windows/headless_frames.hpp"

namespace kestrion::gui {
namespace {

class MessageRowHeight : public ::testing::Test {
protected:
    // The height `message_height` gives and the height `message` takes, in a window 700 points wide.
    std::pair<float, float> measured_and_drawn(const MessageRow& row) {
        float measured = 0;
        float drawn = 0;
        frames_.draw([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({700, 700});
            ImGui::Begin("##rows", nullptr, ImGuiWindowFlags_NoDecoration);
            measured = message_height(row, 0, frames_.services());
            const float top = ImGui::GetCursorPosY();
            message(row, 0, 0, frames_.services());
            drawn = ImGui::GetCursorPosY() - top;
            ImGui::End();
        });
        return {measured, drawn};
    }

    kestrion::testing::HeadlessFrames frames_;
};

TEST_F(MessageRowHeight, FollowsTheAtlasItIsDrawnWith) {
    constexpr char32_t ideograph = 0x4E2D;
    std::string ideographs;
    for (int count = 0; count < 3000; ++count) ideographs += "\u4E2D";
    const MessageRow row{"Ada", ideographs, 0};
    const auto [measured_before, drawn_before] = measured_and_drawn(row);
    EXPECT_FLOAT_EQ(measured_before, drawn_before);

    // What a build with the character met gives: a glyph of its own, narrower than the replacement.
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    font->AddGlyph(nullptr, static_cast<ImWchar>(ideograph), 0, 0, 0, 0, 0, 0, 0, 0, 1.0f);
    font->BuildLookupTable();
    const auto [measured_after, drawn_after] = measured_and_drawn(row);
    EXPECT_LT(drawn_after, drawn_before);
    EXPECT_FLOAT_EQ(measured_after, drawn_after);
}

}  // namespace
}  // namespace kestrion::gui

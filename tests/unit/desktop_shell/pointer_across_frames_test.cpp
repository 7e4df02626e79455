// Input that lands between two slow frames, fed through InputFeed into a real (headless) ImGui: ImGui
// sees one pointer position per frame, so what a click or a wheel step meant depends on which pointer
// moves share its frame.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "gui/shell/input_feed.hpp"
#include "support/headless_imgui.hpp"

namespace kestrion::gui {
namespace {

const ImVec2 display_size{800, 600};
const ImVec2 list_position{0, 0};
const ImVec2 list_size{300, 300};
const ImVec2 other_position{400, 0};
const ImVec2 row_size{200, 20};
constexpr int list_rows = 60;       // taller than the list, so it can scroll
constexpr int frame_bound = 20;     // more frames than any case's events need
constexpr float slow_frame_seconds = 0.4f;

// A scrolling list whose first row is a selectable, beside a second window.
class TwoWindows {
public:
    TwoWindows() {
        testing::create_headless_imgui(display_size, slow_frame_seconds);
        feed_.push(PointerEvent{other_point().x, other_point().y, true});
        settle();
    }
    ~TwoWindows() { ImGui::DestroyContext(); }
    TwoWindows(const TwoWindows&) = delete;
    TwoWindows& operator=(const TwoWindows&) = delete;

    ImVec2 row_point() const { return {row_min_.x + row_size.x / 2, row_min_.y + row_size.y / 2}; }
    static ImVec2 other_point() { return {other_position.x + 50, other_position.y + 50}; }

    void push(FrameEvent event) { feed_.push(std::move(event)); }

    // Frames until the feed has handed everything over, and one more, as the frame loop draws them.
    void settle() {
        for (int frame = 0; frame < frame_bound && feed_.pending(); ++frame) draw();
        draw();
    }

    int clicks() const { return clicks_; }
    float list_scroll() const { return list_scroll_; }

private:
    void draw() {
        feed_.feed(ImGui::GetIO());
        ImGui::NewFrame();
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove;
        ImGui::SetNextWindowPos(list_position);
        ImGui::SetNextWindowSize(list_size);
        ImGui::Begin("##list", nullptr, flags);
        if (ImGui::Selectable("##row", false, 0, row_size)) ++clicks_;
        row_min_ = ImGui::GetItemRectMin();
        for (int row = 1; row < list_rows; ++row) ImGui::Dummy(row_size);
        list_scroll_ = ImGui::GetScrollY();
        ImGui::End();
        ImGui::SetNextWindowPos(other_position);
        ImGui::SetNextWindowSize(list_size);
        ImGui::Begin("##other", nullptr, flags);
        ImGui::End();
        ImGui::Render();
    }

    InputFeed feed_;
    ImVec2 row_min_{};
    int clicks_ = 0;
    float list_scroll_ = 0;
};

FrameEvent move_to(ImVec2 point) { return PointerEvent{point.x, point.y, true}; }
FrameEvent left(InputAction action) { return ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, action, 0}; }

enum class Step { to_row, away, press, release, frames };

TEST(PointerAcrossFrames, AClickCountsWhereItsButtonChanged) {
    struct Case {
        std::string name;
        std::vector<Step> steps;   // all between two frames, except where `frames` lets the window draw
        int clicks;
    };
    using enum Step;
    const std::vector<Case> cases = {
        {"onto the row, click, away", {to_row, press, release, away}, 1},
        {"onto the row, click", {to_row, press, release}, 1},
        {"onto the row; click, away", {to_row, frames, press, release, away}, 1},
        {"click, then onto the row", {press, release, to_row}, 0},
        {"press on the row, away, release", {to_row, press, away, release}, 0},
    };
    for (const auto& c : cases) {
        TwoWindows windows;
        for (const Step step : c.steps) {
            switch (step) {
            case to_row: windows.push(move_to(windows.row_point())); break;
            case away: windows.push(move_to(TwoWindows::other_point())); break;
            case press: windows.push(left(InputAction::press)); break;
            case release: windows.push(left(InputAction::release)); break;
            case frames: windows.settle(); break;
            }
        }
        windows.settle();
        EXPECT_EQ(windows.clicks(), c.clicks) << c.name;
    }
}

TEST(PointerAcrossFrames, AWheelStepScrollsTheWindowItWasTurnedOver) {
    TwoWindows windows;
    windows.push(move_to(windows.row_point()));
    windows.push(WheelEvent{0, -3});
    windows.push(move_to(TwoWindows::other_point()));
    windows.settle();
    EXPECT_GT(windows.list_scroll(), 0.0f);
}

}  // namespace
}  // namespace kestrion::gui

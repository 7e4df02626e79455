#pragma once
// An ImGui context with only the built-in font, whose every ASCII character is seven pixels wide (and
// every character it lacks takes the replacement glyph's seven), for text laid out and drawn headless.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/text/link_opener.hpp"

namespace kestrion::gui {

inline constexpr float built_in_character_width = 7;

// The links a test's clicks opened.
class RecordingLinks final : public LinkOpener {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class HeadlessTextFrame : public ::testing::Test {
protected:
    HeadlessTextFrame() {
        ImGui::CreateContext();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1040, 700};
        io.DeltaTime = 1.0f / 60;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
    }
    ~HeadlessTextFrame() override { ImGui::DestroyContext(); }

    // Runs `body` inside a window that fills the display, and returns the largest draw list's vertices.
    static int frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##text", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
        int largest = 0;
        const auto* data = ImGui::GetDrawData();
        for (int index = 0; index < data->CmdListsCount; ++index)
            largest = std::max(largest, data->CmdLists[index]->VtxBuffer.Size);
        return largest;
    }
};

}  // namespace kestrion::gui

#pragma once
// Draws ImGui frames without a window or a GPU and captures the text each frame put on screen, through
// ImGui's own text log (its copy-to-clipboard, caught here), so a test can tell which labels a window
// showed. Buttons appear as "[ label ]". Only ImGui's public interface is used: the layout of its
// internal context in Debian's build is not the one imgui_internal.h describes.

#include <functional>
#include <string>

#include <imgui.h>

#include "gui/views/view_services.hpp"

namespace kestrion::testing {

class HeadlessFrames {
public:
    HeadlessFrames() : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* text) { static_cast<HeadlessFrames*>(self)->clipboard_ = text; };
        io.GetClipboardTextFn = [](void* self) { return static_cast<HeadlessFrames*>(self)->clipboard_.c_str(); };
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessFrames() { ImGui::DestroyContext(context_); }
    HeadlessFrames(const HeadlessFrames&) = delete;
    HeadlessFrames& operator=(const HeadlessFrames&) = delete;

    // One frame; returns every text it drew, lines as ImGui logs them.
    std::string draw(const std::function<void()>& body) {
        const std::string kept = clipboard_;
        clipboard_.clear();
        ImGui::NewFrame();
        ImGui::LogToClipboard();
        body();
        ImGui::LogFinish();
        ImGui::Render();
        std::string text = std::move(clipboard_);
        clipboard_ = kept;
        return text;
    }
    // A window is laid out on its first frame and shown from the second: the text of the second.
    std::string settle(const std::function<void()>& body) {
        draw(body);
        return draw(body);
    }

    gui::ViewServices& services() { return services_; }
    // What the views last put on the clipboard.
    const std::string& clipboard() const { return clipboard_; }

private:
    struct NoDialog final : gui::FileDialog {
        bool start(const std::string&) override { return false; }
        std::optional<gui::FileChoice> take_chosen() override { return std::nullopt; }
    };
    struct NoLinks final : gui::LinkOpener {
        void open(const std::string&) override {}
    };

    ImGuiContext* context_;
    std::string clipboard_;
    NoDialog dialog_;
    NoLinks links_;
    gui::ViewServices services_{{}, dialog_, links_};
};

}  // namespace kestrion::testing

#pragma once
// A desktop for the frame benchmarks, drawn without a window: ImGui lays out and records the draw lists
// as in the 1040 x 700 window, without a GPU. Its settings go to a folder of its own, its workers are
// fakes, and its server is a closed port.

#include <cstdlib>
#include <memory>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/xdg_link_opener.hpp"
#include "gui/shell/zenity_file_dialog.hpp"
#include "gui/views/view_services.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui::bench {

inline const ImVec2 window_size{1040, 700};
inline constexpr float frame_seconds = 1.0F / 60;

struct HeadlessDesktop {
    // `add_fonts` fills the font atlas and `services.fonts` (and may build the atlas itself); with a
    // `shared_atlas`, built already and lent to every desktop, it only sets `services.fonts`.
    using AddFonts = void (*)(ImFontAtlas& atlas, ViewServices& services);

    explicit HeadlessDesktop(AddFonts add_fonts, ImFontAtlas* shared_atlas = nullptr) {
        ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
        // A second context is made without becoming the current one.
        context = ImGui::CreateContext(shared_atlas);
        make_current();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = window_size;
        io.DeltaTime = frame_seconds;
        add_fonts(*io.Fonts, services);
        if (!io.Fonts->IsBuilt()) io.Fonts->Build();
        desktop = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world.services());
    }
    HeadlessDesktop(const HeadlessDesktop&) = delete;
    HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;
    ~HeadlessDesktop() {
        make_current();
        desktop.reset();
        ImGui::DestroyContext(context);
    }
    // Several may live at once, each with its own toolkit context: the one to draw next is made current.
    void make_current() { ImGui::SetCurrentContext(context); }

    ImGuiContext* context = nullptr;

    testing::TempHome home;
    testing::FakeWorld world;
    ZenityFileDialog file_dialog;
    XdgLinkOpener links;
    ViewServices services{{}, file_dialog, links};
    std::unique_ptr<Desktop> desktop;
};

}  // namespace kestrion::gui::bench

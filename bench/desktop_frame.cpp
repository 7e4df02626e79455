// The frame driver's whole frame, Desktop::update: input, results, workers and live data, then the rail,
// the sidebar, the central panel and the floating windows, with the real fonts and theme, measured
// headless: ImGui lays out and records the draw lists as in the window, without a GPU. In the window,
// llvmpipe adds the rasterising of the draw lists (see bench/desktop_window.py for the whole process).
//
// Three screens: the home page of a new desktop; a server with a dozen channels and 500 messages in the
// open one; the same with the Voice channel window open over it.
#include <benchmark/benchmark.h>

#include <string>

#include <imgui.h>

#include "desktop_content.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/frame_events.hpp"
#include "gui/shell/theme.hpp"
#include "headless_desktop.hpp"

namespace kestrion::gui {
namespace {

constexpr int channel_messages = 500;
constexpr int text_channels = 8;
constexpr int voice_channels = 4;
constexpr int rail_servers = 5;
constexpr int warm_up_frames = 3;

using bench::numbered;

void load_real_fonts(ImFontAtlas& atlas, ViewServices& services) {
    apply_theme(ImGui::GetStyle());
    services.fonts = load_fonts(atlas);
}

struct Shell : bench::HeadlessDesktop {
    Shell() : HeadlessDesktop(load_real_fonts) {
        // Nothing to watch on a closed port: the streams stay unstarted, as after the first frame.
        desktop->watchers_started = true;
    }

    void open_busy_server() {
        for (int n = 0; n < rail_servers; ++n) {
            desktop->servers.push_back({numbered(10 + static_cast<std::uint32_t>(n)), "Server " + std::to_string(n),
                                        "member", "Ada"});
        }
        desktop->selected_server = desktop->servers.front().id;
        for (int n = 0; n < text_channels + voice_channels; ++n) {
            const bool voice = n >= text_channels;
            desktop->channels.push_back({numbered(20 + static_cast<std::uint32_t>(n)),
                                         (voice ? "voice-" : "text-") + std::to_string(n), voice ? "voice" : "text",
                                         static_cast<std::uint64_t>(n % 3)});
        }
        bench::open_channel_with_messages(*desktop, desktop->channels.front().id, channel_messages);
    }

    void open_voice_window() {
        desktop->voice_channel = desktop->channels.back().id;
        desktop->voice_window_open = true;
    }

    void frame() {
        ImGui::NewFrame();
        desktop->update(input, services);
        ImGui::Render();
    }

    FrameInput input;
};

void measure(benchmark::State& state, Shell& shell) {
    for (int warm = 0; warm < warm_up_frames; ++warm) shell.frame();
    for (auto _ : state) shell.frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["draw_lists"] = static_cast<double>(ImGui::GetDrawData()->CmdListsCount);
}

void BM_DesktopFrameHome(benchmark::State& state) {
    Shell shell;
    measure(state, shell);
}

void BM_DesktopFrameChannel(benchmark::State& state) {
    Shell shell;
    shell.open_busy_server();
    measure(state, shell);
}

void BM_DesktopFrameChannelAndVoiceWindow(benchmark::State& state) {
    Shell shell;
    shell.open_busy_server();
    shell.open_voice_window();
    measure(state, shell);
}

BENCHMARK(BM_DesktopFrameHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameChannel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DesktopFrameChannelAndVoiceWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();

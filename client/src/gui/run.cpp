#include "gui/run.hpp"

#include "gui/shell/frame_loop.hpp"
#include "gui/shell/imgui_session.hpp"
#include "gui/shell/native_window.hpp"
#include "gui/views/panel_layout.hpp"

namespace kestrion::gui {
namespace {

constexpr int window_width = 1040;
constexpr int window_height = 700;
constexpr int window_min_width = 760;
constexpr int window_min_height = 480;

}  // namespace

void run(const std::string&, SigningKey, const std::optional<std::string>&) {
    RepaintClock repaint(wake_window_loop);
    InputFeed input;
    NativeWindow window({"Kestrion Messenger", window_width, window_height, window_min_width, window_min_height},
                        input, repaint);
    ViewportQueue commands(repaint);
    {
        ImGuiSession session(window.handle());
        FrameLoop loop(window, input, repaint, commands);
        loop.run([](const FrameInput&) { lay_out_panels({}); });
    }
    repaint.close();
}

}  // namespace kestrion::gui

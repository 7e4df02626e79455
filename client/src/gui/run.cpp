#include "gui/run.hpp"

#include <malloc.h>

#include <chrono>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/canberra_sound.hpp"
#include "gui/shell/desktop_text.hpp"
#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/frame_loop.hpp"
#include "gui/shell/gl_textures.hpp"
#include "gui/shell/glfw_gamepads.hpp"
#include "gui/shell/imgui_session.hpp"
#include "gui/shell/native_window.hpp"
#include "gui/shell/pasted_text_notes.hpp"
#include "gui/shell/shell_gui_context.hpp"
#include "gui/shell/status_notifier_tray.hpp"
#include "gui/shell/status_property.hpp"
#include "gui/shell/termination_signals.hpp"
#include "gui/shell/upload_context.hpp"
#include "gui/shell/worker_spawner.hpp"
#include "gui/shell/xdg_link_opener.hpp"
#include "gui/shell/zenity_file_dialog.hpp"
#include "platform_input/xtest_injector.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* window_title = "Kestrion Messenger";
constexpr int window_width = 1040;
constexpr int window_height = 700;
constexpr int window_min_width = 760;
constexpr int window_min_height = 480;
// Decoded pictures and the software renderer's textures are megabytes each and are freed on another
// thread than the one that made them. Above this size they are mapped and unmapped on their own, so
// memory released under the picture budget goes back to the system instead of staying in an arena
// (glibc would otherwise raise the threshold past them after the first free).
constexpr int own_mapping_bytes = 1 << 20;
// Fixing the mapping threshold also fixes glibc's trim threshold at its 128 KiB default: a frame's
// temporary buffers between that and a mebibyte then grow and shrink the heap dozens of times a frame.
// A few mebibytes of free heap top are kept instead (2 MiB already ends it in a busy channel).
constexpr int kept_heap_top_bytes = 8 << 20;

// Threads that outlive the window (jobs, watchers, the tray's) may still ask for repaints: from here on
// those requests reach nothing, and in particular not GLFW, which is ended right after.
class RepaintsEnd {
public:
    explicit RepaintsEnd(RepaintClock& repaint) : repaint_(repaint) {}
    RepaintsEnd(const RepaintsEnd&) = delete;
    RepaintsEnd& operator=(const RepaintsEnd&) = delete;
    ~RepaintsEnd() { repaint_.close(); }

private:
    RepaintClock& repaint_;
};

// The building and copying threads put textures up through a context of the window's: they stop
// before the window (and that context) goes.
class TextureUploadsEnd {
public:
    TextureUploadsEnd(FontRebuilder& fonts, ImGuiSession& session, UploadContext& uploads)
        : fonts_(fonts), session_(session), uploads_(uploads) {}
    TextureUploadsEnd(const TextureUploadsEnd&) = delete;
    TextureUploadsEnd& operator=(const TextureUploadsEnd&) = delete;
    ~TextureUploadsEnd() {
        fonts_.stop_uploading();
        session_.stop_colouring();
        uploads_.withdraw();
    }

private:
    FontRebuilder& fonts_;
    ImGuiSession& session_;
    UploadContext& uploads_;
};

DesktopServices shell_services(std::shared_ptr<ShellGuiContext> gui, FontRebuilder& fonts) {
    DesktopServices services;
    services.result_observer = std::make_shared<ResultTextNotes>(fonts);
    services.gui = std::move(gui);
    services.textures = std::make_shared<GlTextureFactory>();
    services.tray_host = std::make_shared<StatusNotifierTrayHost>();
    // A worker's end wakes the loop: the frame it draws notices the exit.
    services.spawner = std::make_shared<WorkerSpawner>(std::nullopt, [gui = services.gui] { gui->request_repaint(); });
    services.sound = std::make_shared<CanberraSound>();
    services.open_gamepads = open_glfw_gamepads;
    services.release_host_input = [] { platform_input::XTestInjector().release_all(); };
    return services;
}

}  // namespace

void run(const std::string& base_url, SigningKey identity, const std::optional<std::string>& invite_link) {
    mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
    mallopt(M_TRIM_THRESHOLD, kept_heap_top_bytes);
    auto gui = std::make_shared<ShellGuiContext>();
    // Rasterising the fonts takes longer than opening the window: both at once.
    UploadContext uploads;
    FontRebuilder fonts(gui->repaint());
    InputFeed input;
    NativeWindow window({window_title, window_width, window_height, window_min_width, window_min_height}, input,
                        gui->repaint());
    const RepaintsEnd repaints_end(gui->repaint());
    show_background(window);
    ImGuiSession session(window.handle(), std::move(fonts.wait_for_build()->fonts));
    fonts.upload_through(uploads);
    session.colour_through(uploads, gui->repaint());
    const TextureUploadsEnd uploads_end(fonts, session, uploads);
    ZenityFileDialog file_dialog("zenity", [gui] { gui->request_repaint(); });
    XdgLinkOpener links("xdg-open", [gui] { gui->request_repaint(); });
    fonts.draw_into(session.patches());
    const PastedTextNotes pasted_text(fonts);
    ViewServices views{session.fonts(), file_dialog, links};
    views.text_seen = &fonts;

    auto desktop = Desktop::create(base_url, std::move(identity), shell_services(gui, fonts));
    if (invite_link) {
        // The Add a server window opens on its join tab with the link; nothing is sent until Join.
        desktop->join_invite = *invite_link;
        desktop->add_server_mode = "join";
    }
    note_starting_text(*desktop, fonts);
    // Ended from outside (a logout, a process manager): closed as the tray's Quit closes it.
    const TerminationSignals termination([gui, quit = desktop->quit_requested] {
        quit->store(true);
        gui->send_viewport_command(ViewportCommand::close);
        gui->request_repaint();
    });
    FrameLoop loop(window, input, gui->repaint(), gui->commands());
    StatusProperty status_property(window.handle());
    StatusProperty connection_property(window.handle(), "_KESTRION_CONNECTION");
    StatusProperty places_property(window.handle(), "_KESTRION_WINDOW_PLACES");
    const auto frame = [&](const FrameInput& frame_input) {
        note_typed_text(frame_input, fonts);
        desktop->update(frame_input, views);
        note_desktop_lines(*desktop, fonts);
    };
    const auto between_frames = [&] {
        const auto now = RepaintClock::Clock::now();
        if (auto built = fonts.take_ready(now)) session.offer_fonts(std::move(built->fonts), std::move(built->texture));
        auto glyphs = fonts.patch_glyphs(now, session.fonts());
        const auto began = RepaintClock::Clock::now();
        const auto waiting = session.add_glyphs(std::move(glyphs));
        fonts.placed(waiting, RepaintClock::Clock::now() - began, now, session.patches().shared_room());
        if (session.continue_font_upload()) {
            views.fonts = session.fonts();
        } else if (session.font_upload_pending()) {
            gui->request_repaint();   // the next band goes up before the next frame
        }
    };
    // Published once the frame that draws the status line is on the screen. Only then is the upload
    // context made: until it is lent, a rebuilt atlas goes up through the window's own.
    bool upload_context_lent = false;
    const auto frame_shown = [&] {
        if (!upload_context_lent) {
            uploads.lend(window.upload_context());
            upload_context_lent = true;
        }
        status_property.publish(desktop->status);
        connection_property.publish(desktop->live_updates.indicator.text);
        places_property.publish(views.windows.describe());
    };
    loop.run(frame, between_frames, frame_shown);
    // The shutdown: workers stopped in order, textures released while the GL context still exists.
    desktop.reset();
}

}  // namespace kestrion::gui

extern "C" void kestrion_desktop_run(kestrion::gui::DesktopLaunch& launch) {
    kestrion::gui::run(launch.base_url, std::move(launch.identity), launch.invite_link);
}

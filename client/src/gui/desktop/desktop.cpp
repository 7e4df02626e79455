/*
 * Builds the desktop's state, puts up its tray and starts the first jobs. The public constructor
 * makes the result and menu channels and hands them to the private one, which creates the tray,
 * loads the saved location and settings, and takes the start time. The start-up jobs run only
 * through the factory function, after construction is complete, because they use the state loaded
 * there. Tray clicks reach the window through shared handles and are also queued on the menu
 * channel.
 */
#include "gui/desktop/desktop.hpp"

#include <cstdlib>
#include <exception>
#include <span>

#include "api/utf8.hpp"
#include "gui/desktop/debug_log_tail.hpp"
#include "gui/desktop/worker_log.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view tray_tooltip = "Kestrion Messenger";
const std::string open_item_label = "Open Kestrion";
const std::string quit_item_label = "Quit";
constexpr std::string_view loopback_variable = "KESTRION_WINDOWS_AUDIO_DEVICE";
constexpr std::string_view default_loopback_device = "Stereo Mix";

// Falls back to the default name when the variable is unset or not valid UTF-8; other text is
// taken as it stands, with no check that such a device exists.
std::string initial_loopback_device() {
    const char* value = std::getenv(std::string(loopback_variable).c_str());
    if (value == nullptr) return std::string(default_loopback_device);
    const std::string text(value);
    if (!kestrion::api::is_valid_utf8(as_bytes(text))) return std::string(default_loopback_device);
    return text;
}

}  // namespace

TrayPicture tray_icon_picture() {
    constexpr std::uint8_t bubble[4] = {238, 243, 255, 255};
    TrayPicture picture;
    auto fill = [&](std::size_t row, std::size_t first_column, std::size_t last_column) {
        for (std::size_t column = first_column; column <= last_column; ++column) {
            // Four bytes per pixel, rows one after another: on a side of 32, row 4, column 7
            // starts at byte (4 * 32 + 7) * 4 = 540.
            std::copy(std::begin(bubble), std::end(bubble), picture.rgba.begin() + (row * TrayPicture::side + column) * 4);
        }
    };
    for (std::size_t row = 4; row <= 24; ++row) {
        // The top and bottom rows are narrower than the middle ones, which makes the corners look
        // rounded.
        if (row >= 8 && row <= 20) {
            fill(row, 3, 28);
        } else {
            fill(row, 7, 24);
        }
    }
    // The bubble's tail: its left edge moves in one column per row, from columns 7-13 in row 24 to
    // 11-13 in row 28.
    for (std::size_t row = 24; row <= 28; ++row) fill(row, 7 + (row - 24), 13);
    return picture;
}

Desktop::Desktop(std::string server_url, SigningKey identity, DesktopServices services)
    : Desktop(make_channel<JobResult>(), make_channel<std::string>(), std::move(server_url), std::move(identity),
              std::move(services)) {}

Desktop::Desktop(std::pair<ResultSender, ResultReceiver> results, std::pair<MenuEventSender, MenuEventReceiver> menu,
                 std::string url, SigningKey key, DesktopServices world)
    : result_sender(std::move(results.first)),
      result_receiver(std::move(results.second)),
      menu_events(std::move(menu.second)),
      quit_requested(std::make_shared<std::atomic<bool>>(false)),
      server_url(std::move(url)),
      identity(std::move(key)),
      services(std::move(world)) {
    // Needs the services and the quit flag, both set in the initializer list, since the menu
    // handler copies them.
    create_tray(std::move(menu.first));

    // Read before the first frame; written from here on by the desktop alone, off the frame thread.
    last_location = load_last_location();
    if (last_location) recent_text_channels = last_location->recent_text_channels;
    start_settings_writers();
    worker_log_tail = std::make_unique<WorkerLogTail>([] { return debug_log_tail(worker_log_dir()); },
                                                      [gui = services.gui] { gui->request_repaint(); });

    display_name = load_display_name();
    // Sync and renewal count from the same clock reading.
    last_sync = services.clock->now();
    last_renewal = last_sync;
    voice_settings = load_voice_settings();
    loopback_device = initial_loopback_device();
    restore_unsent_messages();
}

std::unique_ptr<Desktop> Desktop::create(std::string server_url, SigningKey identity, DesktopServices services) {
    auto desktop = std::make_unique<Desktop>(std::move(server_url), std::move(identity), std::move(services));
    desktop->start_up_jobs();
    return desktop;
}

// Runs while all members are still alive.
Desktop::~Desktop() { shutdown(); }

void Desktop::create_tray(MenuEventSender menu_sender) {
    if (!services.tray_host) return;
    TrayHost& host = *services.tray_host;
    auto ids = host.build_menu({open_item_label, quit_item_label});
    // The ids are matched to the labels by position, so any other count leaves the application
    // without a tray.
    if (!ids || ids->size() != 2) return;
    const std::string open_id = (*ids)[0];
    const std::string quit_id = (*ids)[1];

    // Acts on the window directly, whether or not frames are being drawn (the window may be hidden).
    host.set_menu_handler([menu_sender = std::move(menu_sender), open_id, quit_id, gui = services.gui,
                           quit = quit_requested](const std::string& item_id) {
        if (item_id == open_id) {
            gui->send_viewport_command(ViewportCommand::show);
            gui->send_viewport_command(ViewportCommand::focus);
        } else if (item_id == quit_id) {
            // Raised before the close is asked for, so whoever handles that close can already tell
            // it from a plain window close.
            quit->store(true);
            gui->send_viewport_command(ViewportCommand::close);
        }
        menu_sender.send(item_id);
        gui->request_repaint();
    });

    auto icon = host.create_tray(tray_tooltip, tray_icon_picture());
    // The ids are stored only together with a live icon.
    if (!icon) return;
    tray = std::move(icon);
    tray_open_id = open_id;
    tray_quit_id = quit_id;
}

void Desktop::start_up_jobs() {
    refresh_dms();
    // Empty when no last location was loaded or it named no channels.
    if (!recent_text_channels.empty()) start_prefetch_job(recent_text_channels);
    start_update_check_job();
}

std::string Desktop::own_public_key() const { return identity.public_key_text(); }

}  // namespace kestrion::gui

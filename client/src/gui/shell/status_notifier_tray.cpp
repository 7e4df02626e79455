#include "gui/shell/status_notifier_tray.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include "gui/desktop/voice_control_file.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr int bus_call_timeout_ms = 2000;
constexpr const char* indicator_id = "kestrion-messenger";

// Brings GTK and GDK with it.
constexpr const char* indicator_library = "libayatana-appindicator3.so.1";

std::string item_id(std::size_t index) { return "kestrion-tray-item-" + std::to_string(index); }

// GTK and the indicator library bring some fifty libraries, whose loading took much of the time before
// the first frame, and a session without a StatusNotifier host never uses them: they are opened once a
// tray is to be shown, and only the functions used here are looked up.
struct TrayLibraries {
    decltype(&gtk_init_check) init_check;
    decltype(&gtk_menu_new) menu_new;
    decltype(&gtk_menu_item_new_with_label) menu_item_new_with_label;
    decltype(&gtk_menu_shell_append) menu_shell_append;
    decltype(&gtk_widget_show) widget_show;
    decltype(&gtk_widget_destroy) widget_destroy;
    decltype(&gdk_pixbuf_new_from_data) pixbuf_new_from_data;
    decltype(&gdk_pixbuf_save) pixbuf_save;
    decltype(&app_indicator_new_with_path) indicator_new_with_path;
    decltype(&app_indicator_set_title) indicator_set_title;
    decltype(&app_indicator_set_menu) indicator_set_menu;
    decltype(&app_indicator_set_status) indicator_set_status;
};

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<TrayLibraries> open_tray_libraries() {
    // Global, as if linked: GTK's own modules look its functions up there. Never closed.
    void* library = ::dlopen(indicator_library, RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) return std::nullopt;
    TrayLibraries functions{};
    const bool found =
        look_up(library, "gtk_init_check", functions.init_check) && look_up(library, "gtk_menu_new", functions.menu_new) &&
        look_up(library, "gtk_menu_item_new_with_label", functions.menu_item_new_with_label) &&
        look_up(library, "gtk_menu_shell_append", functions.menu_shell_append) &&
        look_up(library, "gtk_widget_show", functions.widget_show) &&
        look_up(library, "gtk_widget_destroy", functions.widget_destroy) &&
        look_up(library, "gdk_pixbuf_new_from_data", functions.pixbuf_new_from_data) &&
        look_up(library, "gdk_pixbuf_save", functions.pixbuf_save) &&
        look_up(library, "app_indicator_new_with_path", functions.indicator_new_with_path) &&
        look_up(library, "app_indicator_set_title", functions.indicator_set_title) &&
        look_up(library, "app_indicator_set_menu", functions.indicator_set_menu) &&
        look_up(library, "app_indicator_set_status", functions.indicator_set_status);
    if (!found) return std::nullopt;
    return functions;
}

// Opened by the first tray; none when the libraries are missing (the desktop then runs without one).
const TrayLibraries* tray_libraries() {
    static const std::optional<TrayLibraries> libraries = open_tray_libraries();
    return libraries ? &*libraries : nullptr;
}

// The icon as a PNG file for the tray host to read; none when it cannot be written.
std::optional<std::filesystem::path> write_icon(const TrayLibraries& gtk, const TrayPicture& icon) {
    try {
        const auto path = private_runtime_folder() / ("kestrion-tray-" + std::to_string(::getpid()) + ".png");
        const int side = static_cast<int>(TrayPicture::side);
        GdkPixbuf* pixbuf = gtk.pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side,
                                                     side * 4, nullptr, nullptr);
        const gboolean saved = gtk.pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        if (!saved) return std::nullopt;
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// GIO shares one session-bus connection in the process and closes it with its last reference. The
// indicator asks for that connection on the GTK thread; had the host check just dropped it, the
// indicator could get the closing one and never register. The tray holds it for its whole life.
struct BusRelease {
    void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
};
using SessionBus = std::unique_ptr<GDBusConnection, BusRelease>;

// Whether a StatusNotifier host can show our item now (a bounded D-Bus call).
bool status_notifier_host_present(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, bus_call_timeout_ms,
        nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned != FALSE;
}

struct ItemSignal {
    std::shared_ptr<TrayMenuHandler> handler;
    std::string id;
};

// The GTK thread: builds the indicator, runs GTK's loop until the tray is dropped, then tears down.
class GtkTray final : public Tray {
public:
    GtkTray(const TrayLibraries& gtk, std::vector<std::string> labels, std::shared_ptr<TrayMenuHandler> handler,
            std::string tooltip, std::filesystem::path icon, SessionBus bus)
        : gtk_(gtk), icon_(std::move(icon)), bus_(std::move(bus)) {
        std::promise<bool> started;
        auto shown = started.get_future();
        thread_ = std::thread([this, labels = std::move(labels), handler = std::move(handler),
                               tooltip = std::move(tooltip), started = std::move(started)]() mutable {
            run(labels, handler, tooltip, started);
        });
        shown_ = shown.get();
    }
    GtkTray(const GtkTray&) = delete;
    GtkTray& operator=(const GtkTray&) = delete;
    ~GtkTray() override {
        if (loop_ != nullptr) {
            g_main_context_invoke(
                nullptr,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        thread_.join();
        std::error_code ignored;
        std::filesystem::remove(icon_, ignored);
    }

    bool shown() const { return shown_; }

private:
    void run(const std::vector<std::string>& labels, const std::shared_ptr<TrayMenuHandler>& handler,
             const std::string& tooltip, std::promise<bool>& started) {
        if (!gtk_.init_check(nullptr, nullptr)) {
            started.set_value(false);
            return;
        }
        GtkWidget* menu = gtk_.menu_new();
        std::vector<std::unique_ptr<ItemSignal>> signals;
        for (std::size_t index = 0; index < labels.size(); ++index) {
            GtkWidget* item = gtk_.menu_item_new_with_label(labels[index].c_str());
            signals.push_back(std::make_unique<ItemSignal>(ItemSignal{handler, item_id(index)}));
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 const auto* signal = static_cast<ItemSignal*>(data);
                                 if (*signal->handler) (*signal->handler)(signal->id);
                             }),
                             signals.back().get());
            // A plain cast: the checked one would call GTK's type function directly.
            gtk_.menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu), item);
            gtk_.widget_show(item);
        }
        const std::string icon_name = icon_.stem().string();
        const std::string icon_folder = icon_.parent_path().string();
        AppIndicator* indicator = gtk_.indicator_new_with_path(indicator_id, icon_name.c_str(),
                                                            APP_INDICATOR_CATEGORY_COMMUNICATIONS, icon_folder.c_str());
        gtk_.indicator_set_title(indicator, tooltip.c_str());
        gtk_.indicator_set_menu(indicator, reinterpret_cast<GtkMenu*>(menu));
        gtk_.indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

        loop_ = g_main_loop_new(nullptr, FALSE);
        started.set_value(true);
        g_main_loop_run(loop_);

        gtk_.indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator);
        gtk_.widget_destroy(menu);
        g_main_loop_unref(loop_);
    }

    const TrayLibraries& gtk_;
    std::filesystem::path icon_;
    SessionBus bus_;
    GMainLoop* loop_ = nullptr;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace

std::optional<std::vector<std::string>> StatusNotifierTrayHost::build_menu(const std::vector<std::string>& labels) {
    labels_ = labels;
    std::vector<std::string> ids;
    for (std::size_t index = 0; index < labels.size(); ++index) ids.push_back(item_id(index));
    return ids;
}

void StatusNotifierTrayHost::set_menu_handler(TrayMenuHandler handler) { *handler_ = std::move(handler); }

std::unique_ptr<Tray> StatusNotifierTrayHost::create_tray(std::string_view tooltip, const TrayPicture& icon) {
    SessionBus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || !status_notifier_host_present(bus.get())) return nullptr;
    const TrayLibraries* gtk = tray_libraries();
    if (gtk == nullptr) return nullptr;
    const auto icon_path = write_icon(*gtk, icon);
    if (!icon_path) return nullptr;
    auto tray = std::make_unique<GtkTray>(*gtk, labels_, handler_, std::string(tooltip), *icon_path, std::move(bus));
    if (!tray->shown()) return nullptr;
    return tray;
}

}  // namespace kestrion::gui

#pragma once
// The tray: a StatusNotifierItem with a menu (libayatana-appindicator) on a GTK thread of its own, so
// no GTK call ever runs on the UI thread. It is shown only when a StatusNotifier host is on the session
// bus (org.kde.StatusNotifierWatcher has an owner); otherwise the desktop runs without a tray and
// closing the window quits, so the window can never be hidden with no way back.

#include <mutex>

#include "gui/desktop/tray.hpp"

namespace kestrion::gui {

class StatusNotifierTrayHost final : public TrayHost {
public:
    std::optional<std::vector<std::string>> build_menu(const std::vector<std::string>& labels) override;
    void set_menu_handler(TrayMenuHandler handler) override;
    std::unique_ptr<Tray> create_tray(std::string_view tooltip, const TrayPicture& icon) override;

private:
    std::vector<std::string> labels_;
    std::shared_ptr<TrayMenuHandler> handler_ = std::make_shared<TrayMenuHandler>();
};

}  // namespace kestrion::gui

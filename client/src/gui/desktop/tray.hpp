#pragma once
// The system tray: a menu of plain items, one process-wide handler of its events, and the icon.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion::gui {

// A 32x32 picture, 4 bytes per pixel (red, green, blue, straight alpha), rows top to bottom.
struct TrayPicture {
    static constexpr std::size_t side = 32;
    std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(side * side * 4, 0);
};

// The icon on the panel; dropping it removes the icon.
class Tray {
public:
    virtual ~Tray() = default;
};

// Receives the identifier of the chosen menu item, on the tray's own thread.
using TrayMenuHandler = std::function<void(const std::string& item_id)>;

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Builds the menu with these enabled items in order; the identifiers it assigned, in the same
    // order, or nothing when the menu could not be built.
    virtual std::optional<std::vector<std::string>> build_menu(const std::vector<std::string>& labels) = 0;
    // Installs the handler of every later menu event (replacing an earlier one).
    virtual void set_menu_handler(TrayMenuHandler handler) = 0;
    // Shows the icon with the menu last built; null when no tray can be shown (no tray host on the
    // session, the icon refused).
    virtual std::unique_ptr<Tray> create_tray(std::string_view tooltip, const TrayPicture& icon) = 0;
};

}  // namespace kestrion::gui

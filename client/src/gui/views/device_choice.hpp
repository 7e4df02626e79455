#pragma once
// Audio device choices of the Settings page: "System default" or one of the listed names, compared
// exactly (a name that changed case is another device).

#include <string>
#include <string_view>
#include <vector>

namespace kestrion::gui {

inline constexpr std::string_view system_default_device = "System default";

// The drop-down's entries: "System default", then the names in list order.
std::vector<std::string> device_choices(const std::vector<std::string>& devices);

bool device_choice_available(std::string_view choice, const std::vector<std::string>& devices);

}  // namespace kestrion::gui

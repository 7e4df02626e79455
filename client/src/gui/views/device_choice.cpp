/*
 * Puts the default entry ahead of the device names, and checks a choice against that same set
 * without building the list.
 */
#include "gui/views/device_choice.hpp"

#include <algorithm>

namespace kestrion::gui {

std::vector<std::string> device_choices(const std::vector<std::string>& devices) {
    std::vector<std::string> choices{std::string(system_default_device)};
    choices.insert(choices.end(), devices.begin(), devices.end());
    return choices;
}

bool device_choice_available(std::string_view choice, const std::vector<std::string>& devices) {
    // The default passes even when no devices are listed.
    return choice == system_default_device || std::find(devices.begin(), devices.end(), choice) != devices.end();
}

}  // namespace kestrion::gui

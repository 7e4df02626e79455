#pragma once

#include <optional>
#include <string>

#include "protocol/core/signing_key.hpp"

namespace kestrion::gui {

// What the desktop application starts from.
struct DesktopLaunch {
    std::string base_url;
    SigningKey identity;
    std::optional<std::string> invite_link;
};

// Runs the desktop application until it closes for good.
void run(const std::string& base_url, SigningKey identity, const std::optional<std::string>& invite_link);

// The name under which the desktop module exports its entry point, `kestrion_desktop_run`.
inline constexpr const char* desktop_entry_name = "kestrion_desktop_run";
using DesktopEntry = void (*)(DesktopLaunch& launch);

}  // namespace kestrion::gui

// The desktop module's entry point: `gui::run` with the launch's values. Errors propagate to the caller.
extern "C" void kestrion_desktop_run(kestrion::gui::DesktopLaunch& launch);

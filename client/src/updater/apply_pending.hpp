#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrion::updater {

// The switch that makes a staged executable finish the update it belongs to.
constexpr std::string_view apply_update_switch = "--kestrion-apply-update";

// The last step of a self-update, when the process was started as
//   <exe> --kestrion-apply-update <target> [old pid]
// waits (at most 30 s) for the old process to exit, moves the target aside to <target>.previous,
// copies this executable over it, starts it and returns true. Returns false for any other command line.
bool maybe_apply_pending(const std::vector<std::string>& arguments);

}  // namespace kestrion::updater

#pragma once

#include <string>
#include <vector>

namespace kestrion::updater {

// The last step of a self-update, when the process was started as
//   <exe> --kestrion-apply-update <target> [old pid]
// waits (at most 30 s) for the old process to exit, moves the target aside to <target>.previous,
// copies this executable over it, starts it and returns true. Returns false for any other command line.
bool maybe_apply_pending(const std::vector<std::string>& arguments);

}  // namespace kestrion::updater

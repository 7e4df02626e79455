#pragma once

#include <optional>
#include <string>

#include "protocol/core/signing_key.hpp"

namespace kestrion::gui {

// Runs the desktop application until it closes for good.
void run(const std::string& base_url, SigningKey identity, const std::optional<std::string>& invite_link);

}  // namespace kestrion::gui

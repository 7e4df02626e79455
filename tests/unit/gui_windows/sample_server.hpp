#pragma once
// The server that the window suites select and draw.

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

inline const Uuid lab = *Uuid::parse("00000000-0000-4000-8000-000000000001");

}  // namespace kestrion::gui

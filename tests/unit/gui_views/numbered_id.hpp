#pragma once
// Ids the view suites tell apart by one number: the last byte of an otherwise zero UUID.

#include <cstdint>

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

inline Uuid numbered_id(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[15] = n;
    return uuid;
}

}  // namespace kestrion::gui

#pragma once

#include <string>

#include "protocol/core/bytes.hpp"

namespace kestrion::api {

// The bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(ByteView bytes);

bool is_valid_utf8(ByteView bytes);

}  // namespace kestrion::api

#pragma once
// Asks oracle.py (Python with PyNaCl, independent of our code) for the expected answer to each input.

#include <string>
#include <vector>

#include "protocol/core/bytes.hpp"

namespace kestrion::api::testing {

// One answer line per input line, in order.
std::vector<std::string> ask_oracle(const std::string& mode, const std::vector<std::string>& inputs);

std::string to_hex(ByteView bytes);
Bytes from_hex(std::string_view hex);

}  // namespace kestrion::api::testing

#pragma once
// Why a text is not a UUID, in the words the reader reports after "UUID parsing failed: ".

#include <string>
#include <string_view>

namespace kestrion::json {

// For a text that Uuid::parse refused: "invalid character: found `g` at 5" (1-based byte position in
// the whole text), "invalid group count: expected 5, found 3", "invalid group length in group 1:
// expected 4, found 3", "invalid length: found 31", "non-UTF8 input", or "failed to parse a UUID".
std::string uuid_failure_reason(std::string_view text);

}  // namespace kestrion::json

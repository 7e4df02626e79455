#pragma once
// The error of a reply whose status is outside 200 to 299: "server returned {status}: {body}".

#include <string>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {

inline bool is_success_status(unsigned status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code, or "<unknown status code>" for a code that has none.
std::string_view reason_phrase(unsigned status);

// "404 Not Found": the code, a blank and its reason phrase.
std::string status_text(unsigned status);

Error status_error(unsigned status, ByteView body);

}  // namespace kestrion::api

#pragma once
// The error of a download answered with a client or server error status.

#include <string_view>

#include "protocol/core/error.hpp"

namespace kestrion::updater {

inline bool is_error_status(unsigned status) { return status >= 400 && status <= 599; }

// "HTTP status 503 Service Unavailable for url (...)". The reply body is left out: a download host's
// error page says nothing the status does not.
Error download_status_error(unsigned status, std::string_view url);

}  // namespace kestrion::updater

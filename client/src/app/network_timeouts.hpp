#pragma once
// The one place where a run's network time limits can be changed from outside: tests shorten them so
// that a stalled server fails a real run within seconds (README.md, "Time limits").

#include "api/http_client.hpp"
#include "cli/environment.hpp"

namespace kestrion::app {

inline constexpr const char* connect_timeout_variable = "KESTRION_CONNECT_TIMEOUT_MS";
inline constexpr const char* idle_timeout_variable = "KESTRION_IDLE_TIMEOUT_MS";
inline constexpr const char* total_timeout_variable = "KESTRION_TOTAL_TIMEOUT_MS";

// The defaults of `HttpTimeouts` with each variable that is set in place of its limit: a whole number
// of milliseconds from 1 up. Any other value throws Error naming the variable.
api::HttpTimeouts timeouts_from_environment(const cli::Environment& environment);

}  // namespace kestrion::app

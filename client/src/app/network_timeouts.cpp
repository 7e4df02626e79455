/*
 * Lays limits from the environment over the defaults of `HttpTimeouts`, one variable at a time;
 * the first malformed value throws, so a mistyped limit ends the call instead of being passed
 * over.
 */
#include "app/network_timeouts.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

// Beyond a day a limit means nothing more than "none", and the sum with the clock stays far from overflow.
constexpr std::uint64_t max_timeout_ms = 24ull * 60 * 60 * 1000;

void override_from(const cli::Environment& environment, const char* name, std::chrono::milliseconds& limit) {
    const auto text = environment(name);
    // No value keeps the default; an empty one goes on and is refused below.
    if (!text) return;
    std::uint64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // `from_chars` skips no spaces and takes no sign here, and `stop != end` refuses trailing
    // text: "1500" passes, while "1500ms", "+5", "0" and "86400001" throw.
    if (text->empty() || error != std::errc() || stop != end || value == 0 || value > max_timeout_ms) {
        throw Error(fmt::format("invalid {} \"{}\": expected whole milliseconds from 1 to {}", name, *text,
                                max_timeout_ms));
    }
    limit = std::chrono::milliseconds(value);
}

}  // namespace

api::HttpTimeouts timeouts_from_environment(const cli::Environment& environment) {
    api::HttpTimeouts timeouts;
    override_from(environment, connect_timeout_variable, timeouts.connect);
    override_from(environment, idle_timeout_variable, timeouts.idle);
    override_from(environment, total_timeout_variable, timeouts.total);
    return timeouts;
}

}  // namespace kestrion::app

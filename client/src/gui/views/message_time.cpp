/*
 * Turns Unix seconds into UTC text for a message row. Both entry points share one calendar
 * conversion that can fail, and they pass that failure on as an empty optional.
 */
#include "gui/views/message_time.hpp"

#include <ctime>
#include <limits>

namespace kestrion::gui {
namespace {

std::optional<std::tm> utc_calendar(std::int64_t unix_seconds) {
    // Checked before the cast, which would change a value outside a narrower `time_t`.
    if (unix_seconds < std::numeric_limits<std::time_t>::min() || unix_seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const auto seconds = static_cast<std::time_t>(unix_seconds);
    std::tm calendar{};
    if (gmtime_r(&seconds, &calendar) == nullptr) return std::nullopt;
    return calendar;
}

std::string format(const std::tm& calendar, const char* pattern) {
    char text[64];
    const auto length = std::strftime(text, sizeof text, pattern, &calendar);
    return std::string(text, length);
}

}  // namespace

std::optional<std::string> message_time_label(std::int64_t created_at, std::int64_t now) {
    const auto sent = utc_calendar(created_at);
    if (!sent) return std::nullopt;
    const auto today = utc_calendar(now);
    // `tm_yday` repeats every year, so the year must match too; a `now` with no calendar date
    // gives the long form.
    const bool same_day = today && today->tm_year == sent->tm_year && today->tm_yday == sent->tm_yday;
    return format(*sent, same_day ? "%H:%M" : "%Y-%m-%d %H:%M");
}

std::optional<std::string> message_time_tooltip(std::int64_t created_at) {
    const auto sent = utc_calendar(created_at);
    if (!sent) return std::nullopt;
    return format(*sent, "%Y-%m-%d %H:%M:%S UTC");
}

}  // namespace kestrion::gui

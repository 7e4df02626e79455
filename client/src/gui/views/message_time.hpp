#pragma once
// Message times as the conversation rows show them, always in UTC whatever the local time zone.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrion::gui {

// "%H:%M" when `created_at` falls on the UTC date of `now`, else "%Y-%m-%d %H:%M"; nothing for a time
// the calendar cannot represent.
std::optional<std::string> message_time_label(std::int64_t created_at, std::int64_t now);

// The hover text of the time: "%Y-%m-%d %H:%M:%S UTC".
std::optional<std::string> message_time_tooltip(std::int64_t created_at);

}  // namespace kestrion::gui

#pragma once
// The two event-stream watchers: what one stream is, and what one of its frames becomes.

#include <optional>
#include <string_view>

#include "api/websocket_client.hpp"
#include "gui/desktop/result_data.hpp"

namespace kestrion::gui {

enum class EventStream { direct_messages, servers };

std::string_view event_stream_path(EventStream stream);

// A text frame that reads as the stream's record (one DmMessage; the whole list of ServerSummary)
// becomes its result; anything else is skipped.
std::optional<ResultData> live_result_of(EventStream stream, const kestrion::api::WebSocketMessage& frame);

}  // namespace kestrion::gui

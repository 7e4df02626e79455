#pragma once
// The two event-stream watchers: what one stream is, and what one of its frames becomes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "api/websocket_client.hpp"
#include "gui/desktop/result_data.hpp"

namespace kestrion::gui {

enum class EventStream { direct_messages, servers };

std::string_view event_stream_path(EventStream stream);

// The streams are started direct messages first and the server is to see them in that order, but two
// threads race: the one started second waits (bounded) until the first one's first attempt has ended,
// whether it connected or failed.
class StreamHeadStart {
public:
    void release();
    void wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// A text frame that reads as the stream's record (one DmMessage; the whole list of ServerSummary)
// becomes its result; anything else is skipped.
std::optional<ResultData> live_result_of(EventStream stream, const kestrion::api::WebSocketMessage& frame);

}  // namespace kestrion::gui

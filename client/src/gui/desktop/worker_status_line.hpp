#pragma once
// What a worker tells the desktop on its output, read as the output comes, in chunks cut anywhere: the
// call report a voice worker prints when its status file cannot be written ("Call status: connected
// 42", audio/voice_call_status.hpp), the last one kept, a viewer's words that its stream carries the
// share's bytes and that it ended (screen_share/watch_report.hpp), and a direct game stream worker's
// word that its media flows (remote_control/direct_stream_report.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "audio/voice_call_status.hpp"

namespace kestrion::gui {

class WorkerStatusLine {
public:
    void feed(std::string_view output);
    // The last complete report fed so far.
    std::optional<audio::VoiceCallStatus> last() const { return last_; }
    // Whether a viewer said that the stream it showed has ended.
    bool stream_ended() const { return stream_ended_; }
    // Whether a viewer said that the share's bytes reached its player.
    bool stream_sending() const { return stream_sending_; }
    // Whether a direct game stream's worker said that its handshake is done and media flows.
    bool direct_stream_flowing() const { return direct_stream_flowing_; }

private:
    std::string open_line_;   // the start of the line that has not ended yet, while it may be a report
    bool skipping_ = false;   // the open line is already too long to be one
    std::optional<audio::VoiceCallStatus> last_;
    bool stream_ended_ = false;
    bool stream_sending_ = false;
    bool direct_stream_flowing_ = false;
};

}  // namespace kestrion::gui

/*
 * Cuts a worker's output into lines across chunk borders and compares each finished line with the
 * known reports. open_line_ carries an unfinished line to the next call, and skipping_ drops one
 * that grew past the bound, so what is held stays small whatever a worker prints.
 */
#include "gui/desktop/worker_status_line.hpp"

#include "remote_control/direct_stream_report.hpp"
#include "screen_share/watch_report.hpp"

namespace kestrion::gui {
namespace {

// A report's start, the longest stage word and a 20-digit beat, with room to spare.
constexpr std::size_t longest_report_line = 96;

}  // namespace

void WorkerStatusLine::feed(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const auto segment = output.substr(0, end);
        // With 60 bytes held, a segment of 40 makes 100, over the 96 allowed: the line is ignored
        // up to its newline.
        if (!skipping_ && open_line_.size() + segment.size() <= longest_report_line) {
            open_line_.append(segment);
        } else {
            skipping_ = true;
        }
        // Without a newline, "Call sta" stays in open_line_ and the next chunk continues it.
        if (end == std::string_view::npos) return;
        std::string_view line(open_line_);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!skipping_ && line.starts_with(audio::voice_call_status_line_start)) {
            const std::string report(line.substr(audio::voice_call_status_line_start.size()));
            // The newline cut off above is put back for the parser; a report it refuses leaves the
            // last good one in place.
            if (auto status = audio::parse_voice_call_status(report + "\n")) last_ = status;
        }
        if (!skipping_ && line == screen_share::stream_ended_report) stream_ended_ = true;
        if (!skipping_ && line == screen_share::stream_sending_report) stream_sending_ = true;
        if (!skipping_ && (line == remote_control::direct_stream_sending_report ||
                           line == remote_control::direct_stream_receiving_report)) {
            direct_stream_flowing_ = true;
        }
        open_line_.clear();
        skipping_ = false;
        output.remove_prefix(end + 1);
    }
}

}  // namespace kestrion::gui

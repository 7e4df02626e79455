#include "gui/desktop/worker_status_line.hpp"

namespace kestrion::gui {
namespace {

// A report's start, the longest stage word and a 20-digit beat, with room to spare.
constexpr std::size_t longest_report_line = 96;

}  // namespace

void WorkerStatusLine::feed(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const auto segment = output.substr(0, end);
        if (!skipping_ && open_line_.size() + segment.size() <= longest_report_line) {
            open_line_.append(segment);
        } else {
            skipping_ = true;
        }
        if (end == std::string_view::npos) return;
        const std::string_view line(open_line_);
        if (!skipping_ && line.starts_with(audio::voice_call_status_line_start)) {
            std::string report(line.substr(audio::voice_call_status_line_start.size()));
            if (!report.empty() && report.back() == '\r') report.pop_back();
            if (auto status = audio::parse_voice_call_status(report + "\n")) last_ = status;
        }
        open_line_.clear();
        skipping_ = false;
        output.remove_prefix(end + 1);
    }
}

}  // namespace kestrion::gui

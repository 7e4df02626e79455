#include "gui/desktop/worker_error_line.hpp"

#include <cctype>

namespace kestrion::gui {
namespace {

constexpr std::string_view report_start = "Error: ";
constexpr std::string_view causes_start = "Caused by:";
constexpr std::string_view cause_indent = "    ";
// Enough of a line to hold the report's start and a message a little over the longest kept length.
constexpr std::size_t longest_line = report_start.size() + WorkerErrorLine::longest_message + 1;

// Cuts at most `limit` bytes without splitting a UTF-8 sequence, marking the cut.
std::string shortened(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "\u2026";
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// "    {cause}" or "{index:>5}: {cause}" (the report's layouts for one cause and for several).
std::optional<std::string_view> cause_of(std::string_view line) {
    if (!line.starts_with(cause_indent) || is_blank(line)) return std::nullopt;
    line.remove_prefix(line.find_first_not_of(' '));
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    if (digits > 0 && line.substr(digits).starts_with(": ")) line.remove_prefix(digits + 2);
    if (is_blank(line)) return std::nullopt;
    return line;
}

}  // namespace

void WorkerErrorLine::feed(std::string_view output) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        const auto piece = output.substr(0, end);
        if (open_line_.size() < longest_line) open_line_.append(piece.substr(0, longest_line - open_line_.size()));
        if (end == std::string_view::npos) return;
        take_line(open_line_);
        open_line_.clear();
        output.remove_prefix(end + 1);
    }
}

std::optional<std::string> WorkerErrorLine::message() const {
    if (open_line_.empty()) return message_;
    WorkerErrorLine with_open_line = *this;
    with_open_line.take_line(open_line_);
    return with_open_line.message_;
}

void WorkerErrorLine::take_line(std::string_view raw_line) {
    const std::string_view line = without_line_end(raw_line);
    if (line.starts_with(report_start) && !is_blank(line.substr(report_start.size()))) {
        message_ = shortened(line.substr(report_start.size()), longest_message);
        reading_ = Reading::after_message;
        return;
    }
    // The report goes on with a blank line and "Caused by:"; anything else ends it.
    if (reading_ == Reading::after_message && (is_blank(line) || line == causes_start)) {
        if (line == causes_start) reading_ = Reading::causes;
        return;
    }
    const auto cause = reading_ == Reading::causes ? cause_of(line) : std::nullopt;
    if (!cause) {
        reading_ = Reading::other;
        return;
    }
    if (message_->size() < longest_message) message_ = shortened(*message_ + ": " + std::string(*cause), longest_message);
}

}  // namespace kestrion::gui

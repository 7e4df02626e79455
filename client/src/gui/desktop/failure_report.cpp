/*
 * Sorts a caught exception for its different readers: a bounded line and cause chain for display,
 * an unanswered-or-refused verdict, and a log entry holding the refused reply. The verdict and the
 * entry look through the nested causes, so context wrapped around an error does not hide its type.
 */
#include "gui/desktop/failure_report.hpp"

#include <fmt/format.h>

#include "api/reply_text.hpp"
#include "api/request.hpp"
#include "api/status_error.hpp"
#include "api/utf8.hpp"
#include "gui/desktop/worker_log.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {

std::string failure_status_text(const std::exception& error) {
    return api::one_line(error.what(), longest_status_chars);
}

std::vector<std::string> failure_chain(const std::exception& error) {
    std::vector<std::string> chain = error_chain(error);
    // Needs a non-empty chain; only the first message is bounded, and the causes after it stay as
    // they were.
    chain.front() = failure_status_text(error);
    return chain;
}

ReadFailure read_failure_of(const std::exception& error) {
    // Refused is the fallback: an error with no NoReplyError among its causes lands there, even
    // one that is not a StatusError.
    return find_cause<api::NoReplyError>(error) != nullptr ? ReadFailure::unanswered : ReadFailure::refused;
}

std::optional<std::string> refusal_log_entry(const std::exception& error, std::chrono::system_clock::time_point now) {
    const api::StatusError* refusal = find_cause<api::StatusError>(error);
    if (refusal == nullptr) return std::nullopt;
    const std::string title = refusal->request().empty()
                                  ? fmt::format("request refused: {}", refusal->what())
                                  : fmt::format("request {} refused: {}", refusal->request(), refusal->what());
    std::string entry = debug_log_line(now, title);
    entry += api::lossy_utf8(refusal->body());
    // The size counts the raw bytes kept, not the converted text above, whose length can differ.
    if (refusal->body_cut()) entry += fmt::format("\n[the reply went on past its first {} bytes]", refusal->body().size());
    entry += '\n';
    return entry;
}

void log_refusal(const std::exception& error, const std::optional<std::filesystem::path>& directory,
                 std::chrono::system_clock::time_point now) {
    const std::optional<std::string> entry = refusal_log_entry(error, now);
    if (!entry || !directory) return;
    try {
        append_to_debug_log(*directory, *entry);
    } catch (const std::exception&) {
    }
}

}  // namespace kestrion::gui

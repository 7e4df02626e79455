// The message the desktop shows for a worker that ended with an error: its error report's message and
// causes, found among the worker's progress lines however its output was cut into pieces.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/desktop/worker_error_line.hpp"

namespace kestrion::gui {
namespace {

std::optional<std::string> message_of(const std::vector<std::string>& pieces) {
    WorkerErrorLine error;
    for (const auto& piece : pieces) error.feed(piece);
    return error.message();
}

TEST(WorkerErrorLine, FindsTheReportAndItsCausesInAnyCut) {
    const std::string report =
        "[voice] joining\nError: cannot start microphone\n\nCaused by:\n    no default microphone\n";
    const std::string microphone = "cannot start microphone: no default microphone";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"whole", {report}, microphone},
        {"byte_by_byte", [&] {
             std::vector<std::string> bytes;
             for (const char byte : report) bytes.emplace_back(1, byte);
             return bytes;
         }(), microphone},
        {"cut_inside_the_prefix", {"[voice] joining\nErr", "or: no screen share in this channel\n"},
         "no screen share in this channel"},
        {"several_causes", {"Error: a\n\nCaused by:\n    0: b\n    1: c\n"}, "a: b: c"},
        {"output_after_the_report", {"Error: a\n[screen] viewer closed\n    indented\n"}, "a"},
        {"no_line_end_yet", {"Error: relay closed"}, "relay closed"},
        {"cause_without_line_end", {"Error: a\n\nCaused by:\n    b"}, "a: b"},
        {"carriage_returns", {"Error: relay closed\r\n\r\nCaused by:\r\n    timeout\r\n"}, "relay closed: timeout"},
        {"progress_only", {"[screen] watching\n{\"viewed\": false}\n"}, std::nullopt},
        {"not_at_line_start", {"[voice] Error: later\n"}, std::nullopt},
        {"empty_message", {"Error:   \n"}, std::nullopt},
        {"the_last_report_wins", {"Error: first\nError: second\n"}, "second"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(c.pieces), c.message) << c.name;
}

TEST(WorkerErrorLine, AVeryLongMessageIsCutAtACharacterWithAnEllipsis) {
    // 299 ASCII bytes, then two-byte characters: the cut at 300 bytes falls inside the first of them.
    std::string text = "Error: " + std::string(299, 'a');
    for (int i = 0; i < 100; ++i) text += "\xC3\xA9";
    const auto shown = message_of({text + "\n"});
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, std::string(299, 'a') + "\u2026");
    EXPECT_LE(shown->size(), WorkerErrorLine::longest_message + 3);
}

}  // namespace
}  // namespace kestrion::gui

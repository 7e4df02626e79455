// What a worker tells the desktop on its output: the call report a voice worker prints when its status
// file is blocked (the last complete one kept) and a viewer's word that its stream ended, found among
// the progress lines however the output was cut.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/desktop/worker_status_line.hpp"

namespace kestrion::gui {
namespace {

using audio::VoiceCallStage;
using audio::VoiceCallStatus;

// One reader takes the chunks in order, so a line split between two feeds has to be joined inside
// it. Nothing marks the end of the output afterwards, which is how a last line without its line
// end stays pending here.
std::optional<VoiceCallStatus> last_of(const std::vector<std::string>& chunks) {
    WorkerStatusLine line;
    for (const auto& chunk : chunks) line.feed(chunk);
    return line.last();
}

TEST(WorkerStatusLine, KeepsTheLastCompleteReportInAnyCut) {
    // Two good reports with a progress line between them: the second must replace the first, so
    // the expected beat is 2 and not 1.
    const std::string output =
        "[voice] starting encrypted call\n"
        "Call status: connecting 1\n[voice] participant set changed: 2 active\nCall status: connected 2\n";
    const VoiceCallStatus connected{VoiceCallStage::connected, 2};
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::optional<VoiceCallStatus> last;
    };
    // A report counts only once its line has ended, because "connected 2" could still grow into
    // "connected 25"; with the line end missing, the earlier beat 1 stands. A line with an unknown
    // stage or a bad number changes nothing, so "connected x" leaves beat 4 in place. The
    // 5000-byte line gets its line end only in the next chunk, and the report right behind it must
    // still be read.
    const Case cases[] = {
        {"whole", {output}, connected},
        {"byte_by_byte", [&] {
             // Builds a string of one character per byte, so every possible cut, also inside the
             // prefix and the number, is passed through.
             std::vector<std::string> bytes;
             for (const char byte : output) bytes.emplace_back(1, byte);
             return bytes;
         }(), connected},
        {"line_not_ended_yet", {"Call status: connected 1\nCall status: connected 2"},
         VoiceCallStatus{VoiceCallStage::connected, 1}},
        {"carriage_return", {"Call status: reconnecting 7\r\n"}, VoiceCallStatus{VoiceCallStage::reconnecting, 7}},
        {"not_at_line_start", {"[voice] Call status: connected 3\n"}, std::nullopt},
        {"unknown_stage", {"Call status: talking 3\n"}, std::nullopt},
        {"no_beat", {"Call status: connected\n"}, std::nullopt},
        {"a_bad_report_keeps_the_last_good_one", {"Call status: connected 4\nCall status: connected x\n"},
         VoiceCallStatus{VoiceCallStage::connected, 4}},
        {"a_report_inside_a_long_line", {std::string(200, 'x') + "Call status: connected 5\n"}, std::nullopt},
        {"a_report_after_a_long_line", {std::string(5000, 'x'), "\nCall status: connected 6\n"},
         VoiceCallStatus{VoiceCallStage::connected, 6}},
        {"progress_only", {"[voice] end-to-end media key ready\n"}, std::nullopt},
    };
    // Comparing the optionals also checks that nothing is reported where nullopt is expected, not
    // just that the values agree.
    for (const auto& c : cases) EXPECT_EQ(last_of(c.chunks), c.last) << c.name;
}

TEST(WorkerStatusLine, NoticesAViewersStreamEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool ended;
    };
    // The whole line has to match: text before or after it makes it another line, while a carriage
    // return before the line end is dropped. "Screen sh", "are ended" and "\r\n" therefore add up
    // to one match, and the same words without a line end to none.
    const Case cases[] = {
        {"the line", {"[screen] watching\nScreen share ended\n{\"viewed\": true}\n"}, true},
        {"cut", {"Screen sh", "are ended", "\r\n"}, true},
        {"not yet ended", {"Screen share ended"}, false},
        {"inside another line", {"[screen] Screen share ended\n"}, false},
        {"longer", {"Screen share ended early\n"}, false},
        {"player closed", {"{\"viewed\": true}\n"}, false},
    };
    for (const auto& c : cases) {
        // A fresh reader for each case, since a noticed end is remembered: in the first case
        // another line follows it and the answer is still true.
        WorkerStatusLine line;
        for (const auto& chunk : c.chunks) line.feed(chunk);
        EXPECT_EQ(line.stream_ended(), c.ended) << c.name;
    }
}

TEST(WorkerStatusLine, NoticesThatAViewersStreamCarriesBytes) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool sending;
        bool ended;
    };
    // The two flags are independent. The end does not take back that bytes were seen, so both are
    // true after both lines, and an end alone does not imply that anything was received.
    const Case cases[] = {
        {"the line", {"[screen] watching\nScreen share receiving\n"}, true, false},
        {"cut", {"Screen share rec", "eiving\r", "\n"}, true, false},
        {"not yet ended", {"Screen share receiving"}, false, false},
        {"inside another line", {"[screen] Screen share receiving\n"}, false, false},
        {"then the stream's end", {"Screen share receiving\nScreen share ended\n"}, true, true},
        {"the end alone", {"Screen share ended\n"}, false, true},
    };
    for (const auto& c : cases) {
        WorkerStatusLine line;
        for (const auto& chunk : c.chunks) line.feed(chunk);
        EXPECT_EQ(line.stream_sending(), c.sending) << c.name;
        EXPECT_EQ(line.stream_ended(), c.ended) << c.name;
    }
}

TEST(WorkerStatusLine, NoticesThatADirectGameStreamFlows) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool flowing;
    };
    // The sending and the receiving wording set the same flag, but the relay viewer's similar line
    // must not. The 200-byte line shows that giving up on a long line lasts only up to its line
    // end.
    const Case cases[] = {
        {"the host's line", {"Direct game stream sending\n"}, true},
        {"the viewer's line", {"[p2p] bound\nDirect game stream receiving\n{\"viewed\": true}\n"}, true},
        {"cut", {"Direct game st", "ream sending\r", "\n"}, true},
        {"not yet ended", {"Direct game stream sending"}, false},
        {"inside another line", {"Error: Direct game stream sending\n"}, false},
        {"longer", {"Direct game stream sending soon\n"}, false},
        {"a relay viewer's line", {"Screen share receiving\n"}, false},
        {"after a line too long to be a report", {std::string(200, 'x') + "\nDirect game stream receiving\n"}, true},
    };
    for (const auto& c : cases) {
        WorkerStatusLine line;
        for (const auto& chunk : c.chunks) line.feed(chunk);
        EXPECT_EQ(line.direct_stream_flowing(), c.flowing) << c.name;
    }
}

}  // namespace
}  // namespace kestrion::gui

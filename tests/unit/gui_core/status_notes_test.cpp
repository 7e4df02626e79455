// What the status line says of a read the desktop makes again by itself: a failure stands while the
// read fails and goes with its next answer, unless something else has been said since.

#include "desktop_fixture.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui::test {
namespace {

constexpr const char* reset_text =
    "error reading the reply from url (http://127.0.0.1:1/api/v1/channels/x/messages?limit=100&wait=25)";

JobResult failed_as(NoteOf note) {
    return JobError{.chain = {reset_text}, .note = note};
}

JobResult answered_as(NoteOf note, ResultData answer) {
    answer.settles = note;
    return answer;
}

class StatusNotesTest : public DesktopTest {
protected:
    void receive(JobResult result) {
        ++desktop->pending_jobs;   // a job's answer counts down, a long poll's does not: either way alike here
        desktop->result_sender.send(std::move(result));
        desktop->poll();
    }
};

TEST_F(StatusNotesTest, AReadThatFailsIsSaidUntilItAnswersAgain) {
    struct Case {
        const char* name;
        JobResult failure;
        JobResult answer;
    };
    const Case cases[] = {
        {"the channel's long poll", ResultData(ResultData::WatchFailed{reset_text, 0}),
         ResultData(ResultData::LiveMessages{{}, 0, id(1), std::nullopt})},
        {"the sync's reads", failed_as(NoteOf::sync_round), answered_as(NoteOf::sync_round, ResultData::BackgroundSync{})},
        {"the server list by request", failed_as(NoteOf::server_list),
         answered_as(NoteOf::server_list, ResultData::Servers{})},
    };
    for (const auto& c : cases) {
        desktop->status.reset();
        receive(c.failure);
        EXPECT_EQ(desktop->status, reset_text) << c.name;
        receive(c.answer);
        EXPECT_FALSE(desktop->status) << c.name << ": the failure is over";

        receive(c.failure);
        desktop->status = "Joined voice channel";
        receive(c.answer);
        EXPECT_EQ(desktop->status, "Joined voice channel") << c.name << ": what was said since stands";
    }
}

TEST_F(StatusNotesTest, AFailureTwoReadsShareStandsUntilBothAnswer) {
    receive(ResultData(ResultData::WatchFailed{reset_text, 0}));
    receive(failed_as(NoteOf::sync_round));
    receive(ResultData(ResultData::LiveMessages{{}, 0, id(1), std::nullopt}));
    EXPECT_EQ(desktop->status, reset_text) << "the sync still fails";
    receive(answered_as(NoteOf::sync_round, ResultData::BackgroundSync{}));
    EXPECT_FALSE(desktop->status);
}

// The job itself carries its place's note to its failure and to its answer.
TEST_F(StatusNotesTest, AJobOfANotedPlaceFailsAndAnswersAsItsNote) {
    desktop->task([](const auto&, const auto&, const auto&) -> ResultData { throw Error("the server went away"); },
                  JobPlace{.note = NoteOf::sync_round});
    poll_until_idle();
    EXPECT_EQ(desktop->status, "the server went away");
    desktop->task([](const auto&, const auto&, const auto&) -> ResultData { return ResultData::Notice{}; },
                  JobPlace{.note = NoteOf::sync_round});
    poll_until_idle();
    EXPECT_FALSE(desktop->status);
}

}  // namespace
}  // namespace kestrion::gui::test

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

// Every connection to the server reset: a read that got no answer is over once any read of the server
// answers, whichever it was (the sync's answer ends the long poll's word at once, not 25 s later as the
// poll answers); a refusal is the refused read's own, and stands until that read goes.
TEST_F(StatusNotesTest, AnyAnswerOfTheServerEndsTheWordOfAReadLeftWithoutOne) {
    const auto unanswered = [](NoteOf note) {
        return JobResult(JobError{.chain = {reset_text}, .note = note, .failure = ReadFailure::unanswered});
    };
    struct Case {
        const char* name;
        JobResult failure;
        JobResult other_answer;
        bool over;
    };
    const Case cases[] = {
        {"the long poll's reset, then the sync",
         ResultData(ResultData::WatchFailed{reset_text, 0, ReadFailure::unanswered}),
         answered_as(NoteOf::sync_round, ResultData::BackgroundSync{}), true},
        {"the long poll's reset, then a channel list", ResultData(ResultData::WatchFailed{reset_text, 0, ReadFailure::unanswered}),
         ResultData(ResultData::Channels{id(3), {}}), true},
        {"the sync's reset, then the long poll", unanswered(NoteOf::sync_round),
         ResultData(ResultData::LiveMessages{{}, 0, id(1), std::nullopt}), true},
        {"the server list's reset, then a direct message", unanswered(NoteOf::server_list),
         ResultData(ResultData::DmMessage{protocol::DmMessage{}}), true},
        {"the long poll refused, then the sync", ResultData(ResultData::WatchFailed{reset_text, 0, ReadFailure::refused}),
         answered_as(NoteOf::sync_round, ResultData::BackgroundSync{}), false},
        {"the long poll's reset, then our own file written", ResultData(ResultData::WatchFailed{reset_text, 0, ReadFailure::unanswered}),
         ResultData(ResultData::SettingWritten{"display-name", 1, std::nullopt}), false},
    };
    for (const auto& c : cases) {
        desktop->status.reset();
        receive(c.failure);
        EXPECT_EQ(desktop->status, reset_text) << c.name;
        receive(c.other_answer);
        EXPECT_EQ(!desktop->status.has_value(), c.over) << c.name;
        desktop->status_notes = StatusNotes{};
    }
}

JobResult server_action(ResultData answer) {
    answer.settles = NoteOf::server_action;
    return answer;
}

// What was said of a server's business goes with the next action of its kind that goes through, and
// as the user goes to another server; a word said since stands.
TEST_F(StatusNotesTest, AServersWordGoesWithTheNextActionOrTheServer) {
    desktop->servers = {{id(40), "Lab", "owner", "Me"}, {id(41), "Other", "owner", "Me"}};
    desktop->selected_server = id(40);
    receive(server_action(ResultData::Notice{"Server renamed"}));
    EXPECT_EQ(desktop->status, "Server renamed");
    receive(server_action(ResultData::Channels{id(40), {}}));
    EXPECT_FALSE(desktop->status) << "a channel created or deleted since";

    receive(JobResult(JobError{.chain = {"invite code has an invalid length"}, .form = Form::add_server,
                               .note = NoteOf::server_action}));
    EXPECT_EQ(desktop->status, "invite code has an invalid length");
    receive(server_action(ResultData::Notice{"Joined server"}));
    EXPECT_EQ(desktop->status, "Joined server");
    desktop->open_server(id(41));
    EXPECT_FALSE(desktop->status) << "the user went to another server";

    receive(JobResult(JobError{.chain = {"server returned 403 Forbidden"}, .note = NoteOf::server_action, .server = id(41)}));
    EXPECT_EQ(desktop->status, "server returned 403 Forbidden");
    desktop->status = "Voice settings saved";
    desktop->open_server(id(40));
    EXPECT_EQ(desktop->status, "Voice settings saved");

    // A refusal about a server the user has left by the time it comes says nothing.
    receive(JobResult(JobError{.chain = {"server returned 404 Not Found"}, .server = id(41)}));
    EXPECT_EQ(desktop->status, "Voice settings saved");
}

}  // namespace
}  // namespace kestrion::gui::test

// The jobs the desktop's windows start, against the test server: the requests each sends, in order,
// with their bodies, the one value it answers with, and that a failed first request is the answer and
// nothing follows it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/endpoint_paths.hpp"
#include "protocol/core/base64.hpp"
#include "support/gui_fakes.hpp"
#include "support/test_server.hpp"

namespace kestrion::gui {
namespace {

using kestrion::api::Method;
namespace paths = kestrion::api::paths;
using Requests = std::vector<std::pair<std::string, std::string>>;   // method, path

// Ends a hung test; the jobs answer in milliseconds on loopback.
constexpr auto answer_bound = std::chrono::seconds(60);

// The tests start a job on a Desktop, take its answer with next_result(), unpack it with
// expect_value() or expect_error(), and compare the server's log from a mark onwards with the
// requests expected. The fixture supplies two desktops on one server: an owner with a server
// called Lab, and a guest who has joined it. Because next_result() takes answers off the queue
// without applying them, the desktop's own state changes only where a test calls apply() or
// settles a form through poll(). A job's answer has to be taken before the next job starts on that
// desktop, or the answers could be mixed up.
JobResult next_result(Desktop& desktop) {
    const auto give_up = std::chrono::steady_clock::now() + answer_bound;
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto result = desktop.result_receiver.try_receive()) {
            // Results about keeping files are not answers to the job under test; they are dropped
            // and the queue is read again at once, without the pause.
            if (!kestrion::testing::is_file_keeping_result(*result)) return std::move(*result);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no job answered";
    // An error is returned after the failure is recorded, so a caller that expects a value fails
    // too and does not go on with a made-up one.
    return JobError{{"no answer"}};
}

// Returns the alternative asked for, or records a failure and returns a default-constructed one
// when the job failed or answered with something else. The failure does not stop the test, so
// callers go on with an empty value. ADD_FAILURE is used because the fatal assertions need a
// function that returns void.
template <typename Alternative>
Alternative expect_value(const JobResult& result) {
    if (const auto* error = std::get_if<JobError>(&result)) {
        ADD_FAILURE() << "job failed: " << error->message();
        return {};
    }
    const auto* value = std::get_if<Alternative>(&std::get<ResultData>(result).value);
    if (!value) {
        ADD_FAILURE() << "another result: " << std::get<ResultData>(result).index();
        return {};
    }
    return *value;
}

// The counterpart of expect_value() for jobs that should fail. A job that succeeded is recorded as
// a failure and gives an empty text, which a comparison with the expected message then reports as
// well.
std::string expect_error(const JobResult& result) {
    const auto* error = std::get_if<JobError>(&result);
    if (!error) {
        ADD_FAILURE() << "the job succeeded";
        return {};
    }
    return error->message();
}

// The log holds bodies in base64; decoding gives the exact bytes sent, so comparisons with a
// literal also pin the order of the JSON fields and the absence of spaces.
std::string body_text(const nlohmann::json& logged) {
    const Bytes bytes = base64_decode(logged["body_base64"].get<std::string>());
    return std::string(bytes.begin(), bytes.end());
}

class WindowJobs : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
        // The desktops are made here and not as plain members, because members are constructed
        // before SetUp() runs and would miss the configuration directory set on the line above.
        owner = std::make_unique<Desktop>(server.base_url(), SigningKey::generate(), world.services());
        guest = std::make_unique<Desktop>(server.base_url(), SigningKey::generate(), world.services());
        owner->create_server_job("Lab", "Olga");
        expect_value<ResultData::Notice>(next_result(*owner));
        // The notice for a created server carries no id, so the list is read directly; the owner
        // has one server at this point. This GET is logged like any other request, which is one
        // reason why tests count from a mark.
        lab = direct<std::vector<protocol::ServerSummary>>(*owner, Method::get, std::string(paths::servers)).at(0).id;
        owner->create_invite_job(lab);
        invite = expect_value<ResultData::InviteCreated>(next_result(*owner)).invite;
        guest->join_server_job(invite.invite_url, "Gus");
        // Taking this answer ends the set-up with the guest a member, and keeps the notice from
        // being mistaken for the first answer of a test.
        expect_value<ResultData::Notice>(next_result(*guest));
    }

    // A request made by the test itself, outside any job.
    template <typename T>
    T direct(Desktop& as, Method method, const std::string& path) {
        kestrion::api::HttpClient client;
        return Desktop::api<T>(client, as.identity, server.base_url(), method, path);
    }

    // Creates a channel through the owner's job and finds its id by name in the list that comes
    // back, so a test must give its channels different names. If the name is missing, a failure is
    // recorded and a default id returned.
    Uuid new_channel(const std::string& name, const std::string& kind) {
        owner->create_channel_job(lab, name, kind);
        for (const auto& channel : expect_value<ResultData::Channels>(next_result(*owner)).channels) {
            if (channel.name == name) return channel.id;
        }
        ADD_FAILURE() << "channel " << name << " not listed";
        return {};
    }

    // The requests logged since `mark`, as (method, path).
    Requests requests_since(std::size_t mark) const {
        const auto logged = server.requests();
        Requests seen;
        // A mark is the length of the log when it was taken, so it is also the index of the first
        // request after it: with 5 requests logged, the mark is 5 and reading starts at entry 5.
        for (std::size_t index = mark; index < logged.size(); ++index) {
            seen.emplace_back(logged[index]["method"], logged[index]["path"]);
        }
        return seen;
    }
    std::size_t mark() const { return server.requests().size(); }

    // Makes one coming request with this method and path fail with status 500. It is used up by
    // that request, so the same job run again reaches the server's real handling. The failed
    // request is still logged, and the tests rely on that to show that nothing followed it.
    void fail_next(const std::string& method, const std::string& path) const {
        server.set_faults(nlohmann::json::array(
            {{{"method", method}, {"path", path}, {"status", 500}, {"body", "scripted failure"}, {"times", 1}}}));
    }

    testing::TempHome home;
    testing::TestServer server;
    testing::FakeWorld world;
    // Declared after the server and the fake world, so the desktops are destroyed before the
    // things they use.
    std::unique_ptr<Desktop> owner;
    std::unique_ptr<Desktop> guest;
    Uuid lab;
    protocol::InviteCreated invite;
};

// Applies what comes back until the form's request has been answered.
void settle(Desktop& desktop, Form form) {
    // poll() is needed here instead of next_result(), because a form counts as on its way until
    // its answer has been applied to the desktop.
    const auto give_up = std::chrono::steady_clock::now() + answer_bound;
    while (desktop.form_on_its_way(form) && std::chrono::steady_clock::now() < give_up) {
        desktop.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(desktop.form_on_its_way(form)) << "no answer";
}

TEST_F(WindowJobs, JoinNormalisesTheInviteAndABadOneSendsNothing) {
    // The join looked for here is the one SetUp() made with the invite's link, so the log is
    // searched from its beginning and not from a mark.
    const auto logged = server.requests();
    const auto join = std::find_if(logged.begin(), logged.end(), [](const nlohmann::json& entry) {
        return entry["path"] == "/api/v1/servers/join";
    });
    ASSERT_NE(join, logged.end());
    const auto body = nlohmann::json::parse(body_text(*join));
    EXPECT_EQ(body["display_name"], "Gus");
    // The guest was given invite_url; what goes out must be the bare code without the link's
    // scheme.
    EXPECT_FALSE(body["invite"].get<std::string>().starts_with("kestrion://"));

    const auto before = mark();
    guest->join_server_job("https://example.org/not-an-invite", "Gus");
    EXPECT_EQ(expect_error(next_result(*guest)), "invite must be a Kestrion invite code or kestrion://join link");
    // The error comes from the desktop's own check, before a connection is used, so the log has
    // not grown since the mark.
    EXPECT_TRUE(requests_since(before).empty());
}

// A form whose request the server refuses keeps what the user typed and says why, in the form as in the
// status line; sent again and taken, the form is done with: the window closes, the field is free.
TEST_F(WindowJobs, AFormTheServerRefusesKeepsItsTextAndSaysWhy) {
    // A well-formed code the server never gave: its first character changed (the last carries padding
    // bits that a change can make malformed, which the desktop refuses before asking).
    std::string unknown = invite.invite;
    // An 'A' becomes 'B' and any other character becomes 'A', so the result differs from the real
    // code whatever it starts with.
    unknown.front() = unknown.front() == 'A' ? 'B' : 'A';
    Desktop newcomer(server.base_url(), SigningKey::generate(), world.services());
    newcomer.add_server_mode = "join";
    newcomer.join_invite = " " + unknown + " ";
    newcomer.display_name = "Nina";
    newcomer.submit_add_server();
    EXPECT_EQ(newcomer.add_server_mode, "join") << "open while the server answers";
    EXPECT_TRUE(newcomer.form_on_its_way(Form::add_server));
    // Submitted again while the first request is unanswered; the count of join requests below
    // shows that this one sends nothing.
    newcomer.submit_add_server();
    settle(newcomer, Form::add_server);
    EXPECT_EQ(newcomer.add_server_mode, "join") << "refused, it stays open";
    // The spaces typed around the code are kept too: the field is left exactly as it was, not
    // replaced by a trimmed form.
    EXPECT_EQ(newcomer.join_invite, " " + unknown + " ");
    ASSERT_NE(newcomer.form_failure(Form::add_server), nullptr);
    EXPECT_EQ(*newcomer.form_failure(Form::add_server), newcomer.status);
    const auto logged = server.requests();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const nlohmann::json& entry) { return entry["path"] == "/api/v1/servers/join"; }),
              2) << "the guest's join and one of the newcomer's: a second submit waits for the first's answer";
    newcomer.join_invite = invite.invite_url;
    newcomer.submit_add_server();
    settle(newcomer, Form::add_server);
    // The mode is an optional, and an empty one means that no add-server window is open.
    EXPECT_FALSE(newcomer.add_server_mode) << "taken, it closes";
    EXPECT_EQ(newcomer.form_failure(Form::add_server), nullptr);

    // Only owners and admins may rename the server or make channels: the guest, in the lab's Server
    // settings, is refused both.
    guest->selected_server = lab;
    guest->server_name_input = "Guest's lab";
    guest->rename_server_job(lab, "Guest's lab");
    settle(*guest, Form::server_name);
    EXPECT_EQ(guest->server_name_input, "Guest's lab");
    ASSERT_NE(guest->form_failure(Form::server_name, lab), nullptr);
    EXPECT_EQ(guest->form_failure(Form::server_name, std::nullopt), nullptr) << "said in its server's window only";
    // The field holds the spaces as typed, while the job gets the trimmed name. A refusal leaves
    // the field untouched; for the owner below, success clears it although the two texts differ.
    guest->new_channel_name = "  ideas ";
    guest->create_channel_job(lab, "ideas", "text");
    settle(*guest, Form::new_channel);
    EXPECT_EQ(guest->new_channel_name, "  ideas ");
    ASSERT_NE(guest->form_failure(Form::new_channel, lab), nullptr);
    EXPECT_EQ(*guest->form_failure(Form::new_channel, lab), guest->status);

    owner->new_channel_name = "  ideas ";
    owner->create_channel_job(lab, "ideas", "text");
    settle(*owner, Form::new_channel);
    EXPECT_EQ(owner->new_channel_name, "");
    EXPECT_EQ(owner->form_failure(Form::new_channel, lab), nullptr);
}

TEST_F(WindowJobs, CreateServerSendsNameThenDisplayName) {
    const auto logged = server.requests();
    // Creating the server is the first request SetUp() causes, so it is entry 0 of the log.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0]["method"], "POST");
    EXPECT_EQ(logged[0]["path"], "/api/v1/servers");
    EXPECT_EQ(body_text(logged[0]), R"({"name":"Lab","display_name":"Olga"})");
}

TEST_F(WindowJobs, MemberActionsChangeThenListAndStopAtAFailure) {
    const std::string gus = guest->own_public_key();
    const std::string members_path = paths::members(lab);
    const std::string member_path = paths::member(lab, gus);
    const std::string ban_path = paths::ban(lab, gus);
    struct Case {
        const char* what;
        std::function<void()> start;
        Requests expected;
    };
    // The order matters: Gus has to be a member for the role changes, so the kick that removes him
    // comes last. Each job is expected to end with the member list, whether or not it changed
    // something first.
    const Case cases[] = {
        {"make admin", [&] { owner->member_role_job(lab, gus, "admin"); },
         {{"PATCH", member_path}, {"GET", members_path}}},
        {"remove admin", [&] { owner->member_role_job(lab, gus, "member"); },
         {{"PATCH", member_path}, {"GET", members_path}}},
        {"members", [&] { owner->server_members_job(lab); }, {{"GET", members_path}}},
        {"kick", [&] { owner->member_kick_job(lab, gus); }, {{"DELETE", member_path}, {"GET", members_path}}},
    };
    for (const auto& c : cases) {
        const auto before = mark();
        c.start();
        expect_value<ResultData::Members>(next_result(*owner));
        EXPECT_EQ(requests_since(before), c.expected) << c.what;
    }

    // Kicked, Gus joins again and is banned.
    owner->create_invite_job(lab);
    // The way back in is a fresh invite from the owner, taken from the answer and used at once.
    // Both answers are consumed before the mark below, so the joining does not show up among the
    // ban's requests.
    guest->join_server_job(expect_value<ResultData::InviteCreated>(next_result(*owner)).invite.invite_url, "Gus");
    expect_value<ResultData::Notice>(next_result(*guest));

    fail_next("POST", ban_path);
    auto before = mark();
    owner->member_ban_job(lab, gus);
    EXPECT_EQ(expect_error(next_result(*owner)), "server returned 500 Internal Server Error: scripted failure");
    // The list is not fetched after the refused ban; the second attempt below, with the fault used
    // up, sends both requests.
    EXPECT_EQ(requests_since(before), (Requests{{"POST", ban_path}}));

    before = mark();
    owner->member_ban_job(lab, gus);
    const auto members = expect_value<ResultData::Members>(next_result(*owner)).members;
    EXPECT_EQ(requests_since(before), (Requests{{"POST", ban_path}, {"GET", members_path}}));
    // Read as an implication: if an entry is Gus, it must be marked as banned. Other members pass
    // by their key.
    for (const auto& member : members) EXPECT_TRUE(member.public_key != gus || member.banned);
}

TEST_F(WindowJobs, RoleBodyIsTheNewRole) {
    const auto before = mark();
    owner->member_role_job(lab, guest->own_public_key(), "admin");
    const auto members = expect_value<ResultData::Members>(next_result(*owner)).members;
    const auto logged = server.requests();
    // The mark is the index of the job's first request, the PATCH; the list request after it has
    // no part in this check.
    EXPECT_EQ(body_text(logged[before]), R"({"role":"admin"})");
    const auto gus = std::find_if(members.begin(), members.end(),
                                  [&](const protocol::Member& m) { return m.public_key == guest->own_public_key(); });
    ASSERT_NE(gus, members.end());
    EXPECT_EQ(gus->role, "admin");
}

TEST_F(WindowJobs, ChannelsAreCreatedAndDeletedThenListed) {
    const std::string channels_path = paths::channels(lab);
    auto before = mark();
    owner->create_channel_job(lab, "general", "voice");
    const auto created = expect_value<ResultData::Channels>(next_result(*owner));
    EXPECT_EQ(created.server, lab);
    EXPECT_EQ(requests_since(before), (Requests{{"POST", channels_path}, {"GET", channels_path}}));
    EXPECT_EQ(body_text(server.requests()[before]), R"({"kind":"voice","name":"general"})");

    const auto general = std::find_if(created.channels.begin(), created.channels.end(),
                                      [](const protocol::Channel& c) { return c.name == "general"; });
    // Stops the test here if the channel is missing, since the iterator is dereferenced for its id
    // from now on.
    ASSERT_NE(general, created.channels.end());

    // A kind the server refuses: its error is the answer and the list is not fetched.
    before = mark();
    owner->create_channel_job(lab, "odd", "stage");
    EXPECT_TRUE(expect_error(next_result(*owner)).starts_with("server returned 400 Bad Request"));
    EXPECT_EQ(requests_since(before), (Requests{{"POST", channels_path}}));

    fail_next("DELETE", paths::channel(general->id));
    before = mark();
    // The channel to delete comes first, then the server whose list is fetched afterwards. With
    // the DELETE failing, the channel is still there for the second attempt.
    owner->delete_channel_job(general->id, lab);
    expect_error(next_result(*owner));
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", paths::channel(general->id)}}));

    before = mark();
    owner->delete_channel_job(general->id, lab);
    const auto after = expect_value<ResultData::Channels>(next_result(*owner));
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", paths::channel(general->id)}, {"GET", channels_path}}));
    for (const auto& channel : after.channels) EXPECT_NE(channel.id, general->id);
}

TEST_F(WindowJobs, RenameInviteAndDeleteAnswerWithTheirNotices) {
    auto before = mark();
    owner->rename_server_job(lab, "Workshop");
    EXPECT_EQ(expect_value<ResultData::Notice>(next_result(*owner)).text, "Server renamed");
    // Renaming answers with a notice alone and, unlike the channel and member jobs, fetches no
    // list afterwards.
    EXPECT_EQ(requests_since(before), (Requests{{"PATCH", paths::server(lab)}}));
    EXPECT_EQ(body_text(server.requests()[before]), R"({"name":"Workshop"})");

    before = mark();
    owner->create_invite_job(lab);
    EXPECT_FALSE(expect_value<ResultData::InviteCreated>(next_result(*owner)).invite.invite_url.empty());
    EXPECT_EQ(body_text(server.requests()[before]), R"({"expires_in_hours":48})");

    before = mark();
    // Kept for the end of the test, because the rename and the invite above need the server to
    // exist.
    owner->delete_server_job(lab);
    EXPECT_EQ(expect_value<ResultData::Notice>(next_result(*owner)).text, "Server deleted");
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", paths::server(lab)}}));
}

TEST_F(WindowJobs, MessageStartsAConversation) {
    owner->start_dm_job(guest->own_public_key());
    const auto started = expect_value<ResultData::DmStarted>(next_result(*owner));
    EXPECT_EQ(started.conversation.peer_key, guest->own_public_key());
    const auto logged = server.requests();
    // Starting the conversation is the latest thing the server was asked, so the last log entry is
    // the job's request.
    EXPECT_EQ(logged.back()["path"], "/api/v1/dms");
    EXPECT_EQ(body_text(logged.back()), R"({"recipient_key":")" + guest->own_public_key() + R"("})");
}

TEST_F(WindowJobs, VoiceJoinLeavesAPreviousOtherChannelFirst) {
    const Uuid room_a = new_channel("A", "voice");
    const Uuid room_b = new_channel("B", "voice");
    const std::string a = paths::voice(room_a);
    const std::string b = paths::voice(room_b);

    auto before = mark();
    // The arguments are the channel to leave, the channel to join and a number for the call. With
    // no channel before, there is no DELETE.
    owner->voice_join_job(std::nullopt, room_a, 1);
    auto joined = expect_value<ResultData::VoiceJoined>(next_result(*owner));
    EXPECT_EQ(joined.channel, room_a);
    EXPECT_EQ(joined.participants.size(), 1u);
    EXPECT_EQ(requests_since(before), (Requests{{"POST", a}, {"GET", a}}));

    before = mark();
    // The channel before is the one being joined, so it is not left: the requests are the same
    // POST and GET as for a first join.
    owner->voice_join_job(room_a, room_a, 2);
    expect_value<ResultData::VoiceJoined>(next_result(*owner));
    EXPECT_EQ(requests_since(before), (Requests{{"POST", a}, {"GET", a}}));

    // A join that fails says so in its answer, which names the channel it was to leave.
    fail_next("POST", b);
    before = mark();
    owner->voice_join_job(room_a, room_b, 3);
    // The failure travels inside VoiceJoined and not as a JobError, so expect_value() is right
    // here. The answer repeats the call number 3, which ties it to the join that asked.
    const auto refused = expect_value<ResultData::VoiceJoined>(next_result(*owner));
    EXPECT_EQ(refused.channel, room_b);
    EXPECT_EQ(refused.call, 3u);
    ASSERT_TRUE(refused.failure);
    EXPECT_TRUE(refused.failure->starts_with("server returned ")) << *refused.failure;
    EXPECT_EQ(refused.previous, room_a);
    // The leave goes out before the join is tried, so it has been sent even though the join then
    // fails; the participants are not fetched.
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", a}, {"POST", b}}));

    // A refused leave of the channel before holds up no join: the answer names that channel.
    fail_next("DELETE", a);
    before = mark();
    owner->voice_join_job(room_a, room_b, 3);
    const auto joined_past = expect_value<ResultData::VoiceJoined>(next_result(*owner));
    EXPECT_FALSE(joined_past.failure);
    EXPECT_EQ(joined_past.previous, room_a);
    // The refused DELETE is followed by the POST and the GET just as an accepted one is, as the
    // next join shows.
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", a}, {"POST", b}, {"GET", b}}));

    before = mark();
    owner->voice_join_job(room_a, room_b, 3);
    joined = expect_value<ResultData::VoiceJoined>(next_result(*owner));
    EXPECT_EQ(joined.channel, room_b);
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", a}, {"POST", b}, {"GET", b}}));

    before = mark();
    owner->voice_state_job(room_b, true, false);
    const auto state = expect_value<ResultData::VoiceParticipants>(next_result(*owner));
    EXPECT_EQ(state.channel, room_b);
    ASSERT_EQ(state.participants.size(), 1u);
    EXPECT_TRUE(state.participants[0].muted);
    EXPECT_EQ(requests_since(before), (Requests{{"PATCH", b}, {"GET", b}}));
    EXPECT_EQ(body_text(server.requests()[before]), R"({"muted":true,"deafened":false})");

    fail_next("PATCH", b);
    before = mark();
    owner->voice_state_job(room_b, false, true);
    // Unlike a failed join, a failed change of state is a plain JobError, and the participants are
    // not fetched.
    expect_error(next_result(*owner));
    EXPECT_EQ(requests_since(before), (Requests{{"PATCH", b}}));

    before = mark();
    owner->voice_leave_job(room_b, 4);
    EXPECT_TRUE(expect_value<ResultData::EndingAnswered>(next_result(*owner)).standing.empty()) << "left";
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", b}}));
}

TEST_F(WindowJobs, ControlRequestsEndAndStop) {
    const std::string list_path = paths::server_remote_access(lab);
    fail_next("POST", list_path);
    auto before = mark();
    // The three flags are keyboard, mouse and gamepad in that order; the body checked below shows
    // the mapping.
    guest->control_request_job(lab, owner->own_public_key(), {true, false, true});
    expect_error(next_result(*guest));
    EXPECT_EQ(requests_since(before), (Requests{{"POST", list_path}}));

    before = mark();
    guest->control_request_job(lab, owner->own_public_key(), {true, false, true});
    const auto requests = expect_value<ResultData::RemoteAccessRequests>(next_result(*guest)).requests;
    EXPECT_EQ(requests_since(before), (Requests{{"POST", list_path}, {"GET", list_path}}));
    EXPECT_EQ(body_text(server.requests()[before]),
              R"({"recipient_key":")" + owner->own_public_key() +
                  R"(","permissions":{"keyboard":true,"mouse":false,"gamepad":true}})");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, "pending");

    before = mark();
    guest->control_end_job(requests[0].id);
    auto answered = next_result(*guest);
    EXPECT_TRUE(expect_value<ResultData::EndingAnswered>(answered).standing.empty()) << "ended";
    // The answer has to be applied for the desktop to go on: the request as it now stands and the
    // closing notice come from that second step. It is moved out here, so the check on it comes
    // first.
    guest->apply(std::get<ResultData>(std::move(answered)));
    const auto ended = expect_value<ResultData::Notice>(next_result(*guest));
    EXPECT_EQ(ended.text, "Remote control session ended");
    ASSERT_TRUE(ended.changed_request) << "the row shows the ended request at once";
    EXPECT_EQ(ended.changed_request->status, "ended");
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", paths::remote_access(requests[0].id)},
                                                {"GET", paths::remote_access(requests[0].id)}}));

    before = mark();
    // The owner, as the one being controlled, ends what is open in the server with one DELETE on
    // the list's path, not one for each request.
    owner->control_stop_all_job(lab);
    EXPECT_TRUE(expect_value<ResultData::EndingAnswered>(next_result(*owner)).standing.empty()) << "all ended";
    EXPECT_EQ(requests_since(before), (Requests{{"DELETE", list_path}}));
}

}  // namespace
}  // namespace kestrion::gui

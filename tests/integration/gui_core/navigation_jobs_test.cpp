// The navigation jobs against the test server: which requests each sends, in which order, with which
// bodies, and what reaches the state; failures with their outermost message.

#include <algorithm>

#include "jobs_fixture.hpp"

namespace kestrion::gui::test {
namespace {

// The parse result is dereferenced unchecked, so the value must be a string holding a well-formed
// UUID.
Uuid uuid_of(const nlohmann::json& value) { return *Uuid::parse(value.get<std::string>()); }

class NavigationJobs : public DesktopJobs {
protected:
    // The base set-up comes first, as it creates the identity and the desktop. The channel list is
    // read before the voice channel is added, so entry 0 is the text channel the server came with;
    // with the lounge that makes two channels.
    void SetUp() override {
        DesktopJobs::SetUp();
        server_id = uuid_of(run({"create-server", "Lab", "--display-name", "Me"}).at("id"));
        general = uuid_of(run({"channels", server_id.to_string()}).at(0).at("id"));
        voice = uuid_of(run({"create-channel", server_id.to_string(), "lounge", "--kind", "voice"}).at("id"));
    }

    // Numbers the texts from 0, oldest first, so a test can tell from "hello 0" that it has
    // reached the start of the history.
    void send_messages(int count) {
        for (int index = 0; index < count; ++index) run({"send", general.to_string(), "hello " + std::to_string(index)});
    }

    Uuid server_id;
    Uuid general;
    Uuid voice;
};

TEST_F(NavigationJobs, OpeningAServerLoadsItsChannelsThenReadsTheFirstTextChannel) {
    send_messages(3);
    // Taken after the seeding, because the commands run above are logged by the same server and
    // would otherwise be compared too.
    const std::size_t start = request_count();
    desktop->open_server(server_id);
    poll_until_idle();

    const std::string channel = general.to_string();
    // Beside them, on a thread of its own, the members are read for their names and roles.
    std::vector<LoggedRequest> made = requests_from(start);
    const LoggedRequest members{"GET", "/api/v1/servers/" + server_id.to_string() + "/members", ""};
    // The members request can land anywhere among the others, so exactly one is taken out before
    // the rest are compared in order.
    EXPECT_EQ(std::erase(made, members), 1u);
    EXPECT_EQ(made,
              (std::vector<LoggedRequest>{{"GET", "/api/v1/servers/" + server_id.to_string() + "/channels", ""},
                                          {"GET", "/api/v1/channels/" + channel + "/messages?limit=20", ""},
                                          {"POST", "/api/v1/channels/" + channel + "/read", ""}}));
    EXPECT_EQ(desktop->screen, Screen::Channel(general));
    EXPECT_EQ(desktop->channels.size(), 2u);
    ASSERT_EQ(desktop->messages.size(), 3u);
    EXPECT_EQ(desktop->messages.front().content, "hello 0");
    // Three messages are fewer than the limit of 20, so the first page already tells that nothing
    // older exists.
    EXPECT_TRUE(desktop->reached_oldest);
    EXPECT_FALSE(desktop->status);
    // Goes over the whole log, so the requests of the set-up commands must be signed correctly as
    // well.
    for (const auto& entry : server.requests()) EXPECT_EQ(entry.at("signature"), "ok") << entry.at("target");
}

TEST_F(NavigationJobs, AnOlderPageIsFetchedBeforeTheOldestMessage) {
    send_messages(25);
    // The channel is opened directly, not through open_server, so the selected server is set by
    // hand.
    desktop->selected_server = server_id;
    desktop->open_channel(general);
    poll_until_idle();
    // Of the 25 messages sent, the first page holds the newest 20, "hello 5" to "hello 24". The
    // other five come with the older page below.
    ASSERT_EQ(desktop->messages.size(), 20u);
    EXPECT_FALSE(desktop->reached_oldest);

    const std::size_t start = request_count();
    // Remembered before the call, because the older page goes in front of this message and front()
    // then names another one.
    const Uuid oldest = desktop->messages.front().id;
    desktop->load_older_messages();
    poll_until_idle();
    EXPECT_EQ(requests_from(start),
              (std::vector<LoggedRequest>{{"GET",
                                           "/api/v1/channels/" + general.to_string() +
                                               "/messages?limit=20&before=" + oldest.to_string(),
                                           ""}}));
    // 20 + 5 messages. The second page came back short of its limit of 20, which is what marks the
    // oldest message as reached.
    ASSERT_EQ(desktop->messages.size(), 25u);
    EXPECT_EQ(desktop->messages.front().content, "hello 0");
    EXPECT_TRUE(desktop->reached_oldest);
    EXPECT_FALSE(desktop->loading_older);
}

TEST_F(NavigationJobs, VoiceParticipantsAndTheServerList) {
    run({"join-voice", voice.to_string()});
    const std::size_t start = request_count();
    desktop->open_voice(voice);
    desktop->refresh_servers();
    poll_until_idle();
    const auto sent = requests_from(start);
    // Two separate jobs were started, so their requests are looked up in either order, and further
    // requests beside them are allowed.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(std::find(sent.begin(), sent.end(), LoggedRequest{"GET", "/api/v1/channels/" + voice.to_string() + "/voice", ""}),
              sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), LoggedRequest{"GET", "/api/v1/servers", ""}), sent.end());
    // The one participant is the desktop's own user, since join-voice ran under the same home and
    // identity.
    EXPECT_EQ(desktop->voice_participants.size(), 1u);
    EXPECT_TRUE(desktop->voice_window_open);
    ASSERT_EQ(desktop->servers.size(), 1u);
    EXPECT_EQ(desktop->selected_server, server_id) << "the only server is selected automatically";
}

TEST_F(NavigationJobs, AFailedRequestShowsItsOutermostMessage) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", "/api/v1/servers/" + server_id.to_string() + "/channels"}, {"status", 500},
          {"body", "database unavailable"}}}));
    desktop->open_server(server_id);
    poll_until_idle();
    EXPECT_EQ(desktop->status, "server returned 500 Internal Server Error: database unavailable");
    EXPECT_TRUE(desktop->channels.empty());
}

TEST_F(NavigationJobs, AFailedReadMarkDiscardsTheFetchedPage) {
    send_messages(2);
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", "/api/v1/channels/" + general.to_string() + "/read"}, {"status", 503},
          {"body", "try later"}}}));
    const std::size_t start = request_count();
    desktop->open_channel(general);
    poll_until_idle();
    // Two requests are the page's GET and the read mark's POST.
    EXPECT_EQ(requests_from(start).size(), 2u) << "the page was fetched, then the read mark failed";
    EXPECT_TRUE(desktop->messages.empty());
    // The cache must have no entry at all, not an empty one that could pass for a page already
    // loaded.
    EXPECT_FALSE(desktop->message_cache.contains(general));
    EXPECT_EQ(desktop->status, "server returned 503 Service Unavailable: try later");
    EXPECT_EQ(desktop->screen, Screen::Channel(general)) << "navigation is not rolled back";
}

class ConversationJobs : public DesktopJobs {
protected:
    // Each step needs the one before: the invite comes from the new server's id, the join from the
    // invite, and the friend then starts the conversation with the desktop user's public key.
    // Commands given friend_home act as the friend, the others as the desktop's user. The three
    // messages therefore come from the other side.
    void SetUp() override {
        DesktopJobs::SetUp();
        const auto server_id = run({"create-server", "Lab", "--display-name", "Me"}).at("id").get<std::string>();
        const auto invite = run({"create-invite", server_id}).at("invite").get<std::string>();
        run({"identity"}, &friend_home);
        // Codes and keys may begin with "-": "--" keeps them from reading as options.
        run({"join", "--display-name", "Friend", "--", invite}, &friend_home);
        const auto started = run({"start-dm", "--", home.public_key_text()}, &friend_home);
        conversations.push_back(*Uuid::parse(started.at("id").get<std::string>()));
        for (int index = 0; index < 3; ++index) {
            run({"send-dm", conversations[0].to_string(), "hi " + std::to_string(index)}, &friend_home);
        }
    }

    // A second home gives the friend an identity of its own; both homes talk to the same server.
    kestrion::testing::TempHome friend_home;
    std::vector<Uuid> conversations;
};

TEST_F(ConversationJobs, TheConversationListLoadsTheFirstPageOfEachAndOpeningMarksRead) {
    const std::size_t start = request_count();
    desktop->refresh_dms();
    poll_until_idle();
    const std::string conversation = conversations[0].to_string();
    // The list has to come first, as it names the conversations whose pages are read. One
    // conversation gives one page request.
    EXPECT_EQ(requests_from(start),
              (std::vector<LoggedRequest>{{"GET", "/api/v1/dms", ""},
                                          {"GET", "/api/v1/dms/" + conversation + "/messages?limit=20", ""}}));
    ASSERT_EQ(desktop->dm_conversations.size(), 1u);
    EXPECT_EQ(desktop->dm_message_cache.at(conversations[0]).size(), 3u);

    // A fresh start index, so that the list and page requests above are not counted against
    // opening the conversation.
    const std::size_t opened = request_count();
    desktop->open_dm(conversations[0]);
    // Checked before the next poll, so no reply can have filled the list. The single POST expected
    // below confirms that the cached page was not fetched again.
    EXPECT_EQ(desktop->dm_messages.size(), 3u) << "shown from the cache at once";
    poll_until_idle();
    EXPECT_EQ(requests_from(opened),
              (std::vector<LoggedRequest>{{"POST", "/api/v1/dms/" + conversation + "/read", ""}}));
    EXPECT_FALSE(desktop->status) << "a read mark reports nothing";
}

TEST_F(ConversationJobs, OneFailingFirstPageFailsTheWholeJob) {
    // The fault names the path without its query, yet it has to catch the request that carries
    // "?limit=20".
    server.set_faults(nlohmann::json::array({{{"method", "GET"},
                                              {"path", "/api/v1/dms/" + conversations[0].to_string() + "/messages"},
                                              {"status", 500},
                                              {"body", "no"}}}));
    desktop->refresh_dms();
    poll_until_idle();
    // The conversation list still reaches the state; it is the pages that are missing after the
    // failure.
    EXPECT_EQ(desktop->dm_conversations.size(), 1u);
    EXPECT_TRUE(desktop->dm_message_cache.empty());
    EXPECT_EQ(desktop->status, "server returned 500 Internal Server Error: no");
}

TEST_F(ConversationJobs, AnOlderConversationPageIsFetchedBeforeTheOldestMessage) {
    // Starts at 3 because the set-up sent "hi 0" to "hi 2", which makes 25 messages in all: one
    // full page of 20 and an older one of 5.
    for (int index = 3; index < 25; ++index) {
        run({"send-dm", conversations[0].to_string(), "hi " + std::to_string(index)}, &friend_home);
    }
    desktop->refresh_dms();
    poll_until_idle();
    desktop->open_dm(conversations[0]);
    poll_until_idle();
    ASSERT_EQ(desktop->dm_messages.size(), 20u);
    EXPECT_FALSE(desktop->reached_oldest);

    const std::size_t start = request_count();
    const Uuid oldest = desktop->dm_messages.front().id;
    desktop->load_older_messages();
    poll_until_idle();
    EXPECT_EQ(requests_from(start),
              (std::vector<LoggedRequest>{{"GET",
                                           "/api/v1/dms/" + conversations[0].to_string() +
                                               "/messages?limit=20&before=" + oldest.to_string(),
                                           ""}}));
    ASSERT_EQ(desktop->dm_messages.size(), 25u);
    EXPECT_EQ(desktop->dm_messages.front().content, "hi 0");
    EXPECT_TRUE(desktop->reached_oldest);
    // The older page must go into the cache as well as the shown list, or reopening the
    // conversation would show 20 messages again.
    EXPECT_EQ(desktop->dm_message_cache.at(conversations[0]).size(), 25u);
}

}  // namespace
}  // namespace kestrion::gui::test

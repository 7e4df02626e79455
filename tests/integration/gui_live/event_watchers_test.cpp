// The two event-stream watchers against the test server: the server list at connect, a direct
// message as it is sent, and a refused connection retried 2 s later with a new signature.
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

class EventWatchers : public LiveTest {};

std::optional<std::string> header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request["headers"]) {
        std::string key = pair[0];
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        if (key == name) return pair[1].get<std::string>();
    }
    return std::nullopt;
}

TEST_F(EventWatchers, BothStreamsForwardWhatTheyCarry) {
    const Uuid server_id = create_server("Lab");
    OtherUser friend_user;
    join(server_id, friend_user);
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms),
        rest::json(protocol::StartDm{.recipient_key = key.public_key_text()}), &friend_user.key);

    desktop->watch_all_dms();
    desktop->watch_servers();
    EXPECT_EQ(desktop->pending_jobs, 0u);
    const auto servers = next_result_of<ResultData::LiveServers>();   // sent by the server at connect
    ASSERT_EQ(servers.servers.size(), 1u);
    EXPECT_EQ(servers.servers[0].id, server_id);
    ASSERT_EQ(wait_for_requests(std::string(rest::paths::dm_events), 1).size(), 1u);

    (void)call<protocol::DmMessage>(rest::Method::post, rest::paths::dm_messages(conversation.id),
                                    rest::json(protocol::SendMessage{.content = "psst", .attachment_id = {}}),
                                    &friend_user.key);
    const auto message = next_result_of<ResultData::DmMessage>();
    EXPECT_EQ(message.message.content, "psst");
    EXPECT_EQ(message.message.sender_key, friend_user.public_key());
    EXPECT_GE(world.gui->repaints(), 2);

    for (const auto& upgrade : requests_to("/api/v1/")) {
        if (upgrade["path"] == rest::paths::dm_events || upgrade["path"] == rest::paths::server_events) {
            EXPECT_EQ(upgrade["status"], 101);
            EXPECT_EQ(upgrade["signature"], "ok");
        }
    }
}

TEST_F(EventWatchers, ARefusedConnectionIsRetriedAfterTwoSecondsSignedAfresh) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", std::string(rest::paths::server_events)}, {"drop", true}, {"times", 1}}}));
    desktop->watch_servers();
    ASSERT_EQ(wait_for_requests(std::string(rest::paths::server_events), 1).size(), 1u);
    const auto first_seen = std::chrono::steady_clock::now();

    next_result_of<ResultData::LiveServers>();
    const auto attempts = requests_to(std::string(rest::paths::server_events));
    ASSERT_EQ(attempts.size(), 2u);
    // The log is polled every 10 ms, so the first attempt was seen at most that late.
    EXPECT_GE(std::chrono::steady_clock::now() - first_seen, std::chrono::milliseconds(1950));
    EXPECT_EQ(attempts[0]["status"], nullptr);
    EXPECT_EQ(attempts[1]["status"], 101);
    EXPECT_NE(header(attempts[0], "x-kestrion-nonce"), header(attempts[1], "x-kestrion-nonce"));
    EXPECT_EQ(attempts[1]["signature"], "ok");
}

TEST_F(EventWatchers, ABaseUrlOfAnotherSchemeEndsTheWatcherSilently) {
    desktop->server_url = "HTTP://127.0.0.1:" + std::to_string(server.port());
    desktop->watch_servers();
    desktop->server_url = server.base_url();
    desktop->watch_all_dms();   // a working watcher beside it, to know the first had its chance
    ASSERT_EQ(wait_for_requests(std::string(rest::paths::dm_events), 1).size(), 1u);
    EXPECT_TRUE(requests_to(std::string(rest::paths::server_events)).empty());
    EXPECT_FALSE(desktop->result_receiver.try_receive().has_value());
}

}  // namespace
}  // namespace kestrion::gui::testing

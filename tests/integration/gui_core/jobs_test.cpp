// The job building blocks over real HTTP: one value per job whatever its requests did, signed with the
// desktop's identity, replies judged as the API client judges them.

#include <chrono>
#include <filesystem>
#include <fstream>

#include "jobs_fixture.hpp"

namespace kestrion::gui::test {
namespace {

using net_method = kestrion::api::Method;

TEST_F(DesktopJobs, OneJobMayMakeSeveralRequestsAndStillSendsOneValue) {
    const std::size_t start = request_count();
    desktop->task([](const kestrion::api::HttpClient& client, const SigningKey& key,
                     const std::string& url) -> ResultData {
        auto servers = Desktop::api<std::vector<protocol::ServerSummary>>(client, key, url, net_method::get,
                                                                           "/api/v1/servers");
        Desktop::api<std::vector<protocol::DmConversation>>(client, key, url, net_method::get, "/api/v1/dms");
        return ResultData::Servers{std::move(servers)};
    });
    poll_until_idle();
    EXPECT_EQ(requests_from(start),
              (std::vector<LoggedRequest>{{"GET", "/api/v1/servers", ""}, {"GET", "/api/v1/dms", ""}}));
    EXPECT_FALSE(desktop->status);
    const auto logged = server.requests();
    for (std::size_t index = start; index < logged.size(); ++index) {
        EXPECT_EQ(logged[index].at("signature"), "ok");
    }
}

TEST_F(DesktopJobs, AnEmptyRequestSucceedsOnA2xxReplyWithABody) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", "/api/v1/dms/probe/read"}, {"status", 200}, {"body", "{\"unexpected\":true}"}}}));
    desktop->task([](const kestrion::api::HttpClient& client, const SigningKey& key,
                     const std::string& url) -> ResultData {
        Desktop::api_empty(client, key, url, net_method::post, "/api/v1/dms/probe/read");
        return ResultData::Notice{"read"};
    });
    poll_until_idle();
    EXPECT_EQ(desktop->status, "read");
}

TEST_F(DesktopJobs, AReplyThatDoesNotDecodeIsAnInvalidServerResponse) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", "/api/v1/servers"}, {"status", 200}, {"body", "[{\"id\":1}]"}}}));
    desktop->refresh_servers();
    poll_until_idle();
    // The status line says which request it was and why its reply did not read.
    EXPECT_EQ(desktop->status, "invalid server response to GET /api/v1/servers: invalid type: integer `1`, expected "
                               "a formatted UUID string at line 1 column 8");
    EXPECT_TRUE(desktop->servers.empty());
}

TEST_F(DesktopJobs, AConnectionDroppedWithoutAnswerFailsTheJob) {
    server.set_faults(nlohmann::json::array({{{"method", "GET"}, {"path", "/api/v1/dms"}, {"drop", true}}}));
    desktop->refresh_dms();
    poll_until_idle();
    ASSERT_TRUE(desktop->status);
    EXPECT_FALSE(desktop->status->empty());
    EXPECT_TRUE(desktop->dm_conversations.empty());
}


// A reply that never comes: the job fails once the client's idle limit passes, so it cannot hold the
// pending counter (and with it the periodic sync) for good. The limit is shortened for this test only.
class HungReply : public DesktopJobs {
protected:
    void SetUp() override {
        kestrion::api::HttpTimeouts::set_process_defaults({std::chrono::seconds(30), std::chrono::seconds(1)});
        DesktopJobs::SetUp();
    }
    void TearDown() override {
        std::filesystem::remove(hold);
        kestrion::api::HttpTimeouts::set_process_defaults(kestrion::api::HttpTimeouts{});
    }
    std::filesystem::path hold = home.path() / "hold-the-reply";
};

TEST_F(HungReply, FailsAfterTheIdleTimeOut) {
    std::ofstream(hold) << "held";
    server.set_faults(nlohmann::json::array({{{"method", "GET"}, {"path", "/api/v1/dms"}, {"hold_path", hold.string()}}}));
    desktop->refresh_dms();
    poll_until_idle();
    const std::string authority = server.base_url().substr(std::string("http://").size());
    EXPECT_EQ(desktop->status,
              "request for url (" + server.base_url() + "/api/v1/dms) timed out: " + authority + " sent nothing for 1 s");
}

}  // namespace
}  // namespace kestrion::gui::test

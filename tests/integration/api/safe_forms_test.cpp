/*
 * Runs calls whose arguments or replies are malformed against a live test server and checks both
 * the error and what reached the server. Each case turns a failed call into its chain of messages
 * with failure_of, then reads the server's log through last_request() or requests(). An invite id
 * has to arrive encoded, while a bad member key or header value has to leave the log empty. The
 * metadata cases script a reply with set_faults first and then call server_info.
 */
#include <gtest/gtest.h>

#include "api/server_endpoints.hpp"
#include "api/server_info.hpp"
#include "api_fixture.hpp"

namespace kestrion::api {
namespace {

using testing::ApiTest;
using testing::failure_of;
using testing::run_async;

const Uuid server_id = *Uuid::parse("6f1b2c4e-1d2a-4c6b-9a8e-0f1e2d3c4b5a");

using SafeForms = ApiTest;

// The encoded id is what travels and what is signed: the server verifies the signature over it and
// routes the request to the invite route, never to another one.
TEST_F(SafeForms, InviteIdStaysOneSignedPathSegment) {
    // The slashes and the question mark are the dangerous characters here: sent raw, they would
    // add path segments and start a query. Encoded, each "/" becomes %2F and "?" becomes %3F,
    // while the dots stay as they are.
    const auto chain = failure_of(revoke_invite(client, key, server.base_url(), server_id, "../../members/x?y"));
    ASSERT_EQ(chain.size(), 1u);
    const auto entry = last_request();
    EXPECT_EQ(entry["method"], "DELETE");
    EXPECT_EQ(entry["target"], "/api/v1/servers/6f1b2c4e-1d2a-4c6b-9a8e-0f1e2d3c4b5a/invites/..%2F..%2Fmembers%2Fx%3Fy");
    EXPECT_EQ(entry["query"], "");
    EXPECT_EQ(entry["signature"], "ok");
}

TEST_F(SafeForms, MemberKeyIsCheckedBeforeAnythingIsSent) {
    // The leading "../bans/" would point the request at another route if the key were pasted into
    // the path unchecked.
    const std::string not_a_key = "../bans/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // All four calls run before the log is read, so the single emptiness check at the end covers
    // every one of them.
    const std::vector<std::vector<std::string>> chains = {
        failure_of(kick_member(client, key, server.base_url(), server_id, not_a_key)),
        failure_of(ban_member(client, key, server.base_url(), server_id, not_a_key)),
        failure_of(unban_member(client, key, server.base_url(), server_id, not_a_key)),
        failure_of(set_member_role(client, key, server.base_url(), server_id, not_a_key, {"admin"})),
    };
    for (const auto& chain : chains) {
        // Stops the test before chain[0] is read from an empty vector, which is what a call that
        // succeeded would give.
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], "public key is not valid base64url");
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(SafeForms, HeaderValuesWithLineBreaksAreRefusedBeforeSending) {
    // Written out raw, this value would end the x-test line and start a second header named
    // x-kestrion-key.
    HttpRequest request{"GET", server.base_url() + "/api/v1/info", {{"x-test", "a\r\nx-kestrion-key: forged"}}, {}};
    const auto chain = failure_of(client.send(std::move(request)));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "invalid value for HTTP header x-test: it contains a control character");
    EXPECT_TRUE(requests().empty());
}

TEST_F(SafeForms, ServerMetadataFailures) {
    struct Case {
        const char* name;
        // Holds only the reply. The method and path it answers are added in the loop, since they
        // are the same for each case.
        nlohmann::json fault;
        std::vector<std::string> chain;
    };
    const std::string good = R"({"server_version":"x","protocol_version":1,"minimum_protocol_version":1,"capabilities":[]})";
    // Column numbers count from 1 in the body. The body without capabilities is 72 characters
    // long, so the missing field is reported at its closing brace; 70000 ends at column 46, and
    // u16 stops at 65535. The 503 case carries metadata that would decode, which shows that the
    // status is judged before the body.
    const Case cases[] = {
        {"failure status with valid metadata", {{"status", 503}, {"body", good}},
         {"server returned 503 Service Unavailable: " + good}},
        {"no capabilities",
         {{"status", 200}, {"body", R"({"server_version":"x","protocol_version":1,"minimum_protocol_version":1})"}},
         {"invalid server metadata", "missing field `capabilities` at line 1 column 72"}},
        {"version out of range",
         {{"status", 200}, {"body", R"({"server_version":"x","protocol_version":70000,"minimum_protocol_version":1,"capabilities":[]})"}},
         {"invalid server metadata", "invalid value: integer `70000`, expected u16 at line 1 column 46"}},
        {"reversed range",
         {{"status", 200}, {"body", R"({"server_version":"x","protocol_version":2,"minimum_protocol_version":3,"capabilities":[]})"}},
         {"server advertised an invalid protocol range"}},
        {"newer server",
         {{"status", 200}, {"body", R"({"server_version":"x","protocol_version":3,"minimum_protocol_version":2,"capabilities":[]})"}},
         {"incompatible protocol: client uses 1, server supports 2 through 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json entry = c.fault;
        entry["method"] = "GET";
        entry["path"] = "/api/v1/info";
        server.set_faults(nlohmann::json::array({entry}));
        // Two trailing slashes on the base URL have to vanish, or the target would not match the
        // scripted path and the fault would not be served.
        EXPECT_EQ(failure_of(server_info(client, server.base_url() + "//")), c.chain);
        EXPECT_EQ(last_request()["target"], "/api/v1/info");
    }
}

}  // namespace
}  // namespace kestrion::api

/*
 * Checks how the request functions turn an HTTP status and body into success or an error text.
 * Each case scripts one reply on the test server through script(), sends a request with the same
 * method and path, and compares the resulting error chain. request_bytes, request_empty and the
 * typed request<Probe> are covered in turn, because they treat a 2xx body differently: returned,
 * ignored or decoded. The long-refusal test catches StatusError itself, since it needs more than
 * the message.
 */
#include <gtest/gtest.h>

#include "api/reply_text.hpp"
#include "api/request.hpp"
#include "api/status_error.hpp"
#include "api_fixture.hpp"
#include "protocol/core/base64.hpp"

namespace kestrion::api {

// A reply record of the test's own, so these cases do not depend on any endpoint's record.
struct Probe {
    std::string name;
};
// The parameter is unnamed, so its value is never read; its type alone selects this overload for
// Probe. A reply without "name" fails to decode, which the typed test relies on.
constexpr auto json_record(const Probe*) { return json::record("Probe", json::field("name", &Probe::name)); }

namespace {

using testing::ApiTest;
using testing::failure_of;
using testing::run_async;

// Used both for the scripted fault and for the request, so the two cannot drift apart and miss
// each other.
constexpr const char* list_path = "/api/v1/servers";

// For request_bytes and request_empty the message is the whole error text. In the typed test it is
// only the tail, after the prefix that names the request.
struct StatusCase {
    const char* name;
    nlohmann::json fault;   // status, body or body_base64, headers
    const char* message;    // nullptr: success
};

class StatusText : public ApiTest {
protected:
    // Works on a copy, so the case table stays unchanged. It has to run before the request it is
    // meant to answer.
    void script(const nlohmann::json& fault, const char* method, const char* path) {
        nlohmann::json entry = fault;
        entry["method"] = method;
        entry["path"] = path;
        server.set_faults(nlohmann::json::array({entry}));
    }
};

TEST_F(StatusText, FailureStatusesOfRequestBytes) {
    // The redirect case points back at this same server, so a client that followed it would show
    // up as a second logged request.
    const std::string port = std::to_string(server.port());
    // The invalid bytes travel as base64 because a JSON string has to be valid UTF-8. In the
    // expected text FF and FE each become one replacement character (EF BF BD), and the cut-off
    // sequence E2 82 becomes a single one, giving three in all.
    const StatusCase cases[] = {
        {"404 with body", {{"status", 404}, {"body", "no such server"}}, "server returned 404 Not Found: no such server"},
        {"unknown code", {{"status", 599}, {"body", "odd"}}, "server returned 599 <unknown status code>: odd"},
        {"empty body", {{"status", 500}}, "server returned 500 Internal Server Error: "},
        {"invalid UTF-8",
         {{"status", 400}, {"body_base64", base64_encode(as_bytes("bad \xFF\xFE end \xE2\x82"))}},
         "server returned 400 Bad Request: bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD"},
        {"302 is not followed",
         {{"status", 302}, {"body", "moved"}, {"headers", {{"Location", "http://127.0.0.1:" + port + "/api/v1/info"}}}},
         "server returned 302 Found: moved"},
        {"teapot", {{"status", 418}, {"body", "tea"}}, "server returned 418 I'm a teapot: tea"},
        {"2xx without a reason phrase", {{"status", 299}, {"body", "fine"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.fault, "GET", list_path);
        // The log keeps growing across the cases, so the check compares against the count just
        // before this request.
        const std::size_t before = requests().size();
        const auto chain = failure_of(request_bytes(client, key, Method::get, server.base_url(), list_path));
        if (c.message) {
            ASSERT_EQ(chain.size(), 1u);
            EXPECT_EQ(chain.front(), c.message);
        } else {
            EXPECT_TRUE(chain.empty());
        }
        // Exactly one request reached the server: nothing was retried or followed.
        EXPECT_EQ(requests().size(), before + 1);
    }
}

// However long the refusal, only its start is read: the error still names the status, and the body it
// keeps for a log is the first bytes that came.
TEST_F(StatusText, ALongRefusalIsReadOnlyInPart) {
    struct Case {
        const char* name;
        nlohmann::json fault;
        std::size_t body_bytes;
        bool cut;
    };
    // The first two rows sit on either side of the limit: exactly max_refusal_body_bytes is kept
    // whole and not marked as cut, while one byte more keeps the same number of bytes and sets the
    // mark. The last two are 62,914,560 and 68,157,440 bytes long and must give the same result as
    // the second.
    const Case cases[] = {
        {"just under the bound", {{"status", 503}, {"body", "z"}, {"repeat", max_refusal_body_bytes}},
         max_refusal_body_bytes, false},
        {"just over", {{"status", 503}, {"body", "z"}, {"repeat", max_refusal_body_bytes + 1}},
         max_refusal_body_bytes, true},
        {"60 MB", {{"status", 503}, {"body", "z"}, {"repeat", 60 << 20}}, max_refusal_body_bytes, true},
        {"past the client's own bound for any reply", {{"status", 503}, {"body", "z"}, {"repeat", 65 << 20}},
         max_refusal_body_bytes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.fault, "GET", list_path);
        // failure_of yields only messages, so the exception is caught here by type to reach
        // body(), body_cut() and request(). An exception of another type is not caught and fails
        // the test.
        try {
            run_async(request_bytes(client, key, Method::get, server.base_url(), list_path));
            ADD_FAILURE() << "the request succeeded";
        } catch (const StatusError& error) {
            // Two separate limits apply: the message quotes only longest_reply_text_chars
            // characters and then an ellipsis, while body() keeps up to max_refusal_body_bytes.
            EXPECT_EQ(std::string(error.what()), "server returned 503 Service Unavailable: " +
                                                     std::string(longest_reply_text_chars, 'z') + "…");
            EXPECT_EQ(error.body().size(), c.body_bytes);
            EXPECT_EQ(error.body_cut(), c.cut);
            // The request is named by method and path alone, without the host.
            EXPECT_EQ(error.request(), std::string("GET ") + list_path);
        }
    }
}

TEST_F(StatusText, RequestEmptySucceedsOnAny2xxWithoutReadingTheBody) {
    // A null message expects success whatever the body holds, even 4 MiB of text that is not JSON.
    // For a status outside 2xx the body matters again, because it becomes part of the error.
    const StatusCase cases[] = {
        {"204", {{"status", 204}}, nullptr},
        {"200 with a large body left unread", {{"status", 200}, {"body", std::string(4 << 20, 'b')}}, nullptr},
        {"202 with a body", {{"status", 202}, {"body", "queued"}}, nullptr},
        {"404 reads the body", {{"status", 404}, {"body", "gone"}}, "server returned 404 Not Found: gone"},
        {"302", {{"status", 302}, {"body", ""}}, "server returned 302 Found: "},
    };
    const std::string path = "/api/v1/servers/6f1b2c4e-1d2a-4c6b-9a8e-0f1e2d3c4b5a";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.fault, "DELETE", path.c_str());
        const auto chain = failure_of(request_empty(client, key, Method::delete_, server.base_url(), path));
        if (c.message) {
            ASSERT_EQ(chain.size(), 1u);
            EXPECT_EQ(chain.front(), c.message);
        } else {
            // The streamed part is evaluated only when the check fails, so front() is never called
            // on an empty chain.
            EXPECT_TRUE(chain.empty()) << chain.front();
        }
    }
}

TEST_F(StatusText, TypedRequestNamesTheRequestAndTheReadErrorOfAnInvalidResponse) {
    // The columns follow the bodies: an empty body stops at column 0, {"other":1} is 11 characters
    // and is reported at its closing brace, and in {"name":"a"} x the object ends at column 12, a
    // space follows, and the stray x is column 14.
    const StatusCase cases[] = {
        {"empty 2xx body", {{"status", 200}}, "EOF while parsing a value at line 1 column 0"},
        {"204", {{"status", 204}}, "EOF while parsing a value at line 1 column 0"},
        {"wrong record", {{"status", 200}, {"body", "{\"other\":1}"}}, "missing field `name` at line 1 column 11"},
        {"trailing text", {{"status", 200}, {"body", "{\"name\":\"a\"} x"}}, "trailing characters at line 1 column 14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.fault, "GET", list_path);
        const auto chain = failure_of(request<Probe>(client, key, Method::get, server.base_url(), list_path));
        // Context and read error are joined into one message, so the chain has a single entry
        // rather than two.
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0], std::string("invalid server response to GET ") + list_path + ": " + c.message);
    }
    // Unknown fields and trailing whitespace are accepted, in contrast to the trailing x above.
    script({{"status", 200}, {"body", "{\"name\":\"ok\",\"extra\":[1]}\n"}}, "GET", list_path);
    EXPECT_EQ(run_async(request<Probe>(client, key, Method::get, server.base_url(), list_path)).name, "ok");
    // A status failure is not a read failure: no context is added.
    script({{"status", 500}, {"body", "{\"name\":\"ok\"}"}}, "GET", list_path);
    // The 500 body is a valid Probe, so a client that decoded before looking at the status would
    // wrongly succeed.
    const auto chain = failure_of(request<Probe>(client, key, Method::get, server.base_url(), list_path));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "server returned 500 Internal Server Error: {\"name\":\"ok\"}");
}

}  // namespace
}  // namespace kestrion::api

// A request that gets no reply fails with a NoReplyError, telling an unreachable server apart from one
// that answered with a refusal or with a reply that does not read; the messages stay the transport's own.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "api/request.hpp"
#include "api/voice_endpoints.hpp"
#include "protocol/core/error.hpp"
#include "support/coroutine_runner.hpp"
#include "support/test_server.hpp"

namespace kestrion::api {
namespace {

using namespace std::chrono_literals;

// Keeps the exception itself rather than its text, because `got_no_reply` judges the exception
// object. A body that succeeds gives null, and its result is dropped.
template <typename T>
std::exception_ptr failure_of(boost::asio::awaitable<T> body) {
    try {
        testing_support::run_coroutine(std::move(body));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Needs a non-null failure, since rethrowing a null pointer is undefined; the tests assert that
// first. The front of the chain is the outermost message.
std::string outer_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error_chain(error).front();
    }
}

// A loopback port that nothing listens on (it did a moment ago).
int closed_port() {
    // Binding to port 0 makes the kernel choose a free port. The acceptor closes on return, after
    // the port has been read, so a later connect there is refused.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

class NoReply : public ::testing::Test {
protected:
    kestrion::testing::TestServer server;
    kestrion::testing::TempDirectory scratch;
    // The first case that is held waits out the 1000 ms idle limit, which its expected message
    // gives as "1 s".
    HttpClient client{HttpTimeouts{1000ms, 1000ms}};
    SigningKey key = SigningKey::generate();
    const Uuid channel = Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8").value();
    // Built from `channel`, so it has to stay declared after it: members are initialised in
    // declaration order.
    const std::string voice_path = "/api/v1/channels/" + channel.to_string() + "/voice";

    std::string hold_file() const {
        const auto path = scratch.path() / "hold";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed to the server.
        std::ofstream(path) << "held";
        return path.string();
    }
};

TEST_F(NoReply, TellsAServerOutOfReachFromOneThatAnswered) {
    const std::string url = server.base_url() + voice_path;
    struct Case {
        const char* name;
        nlohmann::json fault;  // on the renewal; none: the server's own reply (not a member)
        bool no_reply;
        std::string message;
    };
    // The first two cases end without any reply; the last two carry a complete one, so `no_reply`
    // is false although the call fails as well. In the last, "[]" is valid JSON but has 0 elements
    // where 3 are expected, so it is the decoding that fails, not the transport.
    const Case cases[] = {
        {"dropped", {{"drop", true}}, true, "error reading the reply from url (" + url + ")"},
        {"held past the idle limit", {{"hold_path", hold_file()}}, true,
         "request for url (" + url + ") timed out: 127.0.0.1:" + std::to_string(server.port()) +
             " sent nothing for 1 s"},
        {"refused", {{"status", 403}, {"body", "join the voice channel first"}}, false,
         "server returned 403 Forbidden: join the voice channel first"},
        {"a reply that does not read", {{"status", 200}, {"body", "[]"}}, false,
         "invalid server response to POST " + voice_path +
             ": invalid length 0, expected struct VoiceSession with 3 elements at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so each turn completes a copy. Method and path tie the fault to the
        // POST that `join_voice` sends.
        nlohmann::json fault = c.fault;
        fault["method"] = "POST";
        fault["path"] = voice_path;
        server.set_faults(nlohmann::json::array({fault}));
        const auto failure = failure_of(join_voice(client, key, server.base_url(), channel));
        ASSERT_TRUE(failure);
        EXPECT_EQ(got_no_reply(failure), c.no_reply);
        EXPECT_EQ(outer_message(failure), c.message);
    }
}

TEST_F(NoReply, NothingListeningAndARequestWithoutReplyBodyAreNoReplies) {
    const std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
    // Here the failure comes while connecting, so the message speaks of sending the request, not
    // of reading a reply as in the dropped case.
    auto failure = failure_of(join_voice(client, key, base, channel));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(got_no_reply(failure));
    EXPECT_EQ(outer_message(failure), "error sending request for url (" + base + voice_path + ")");

    // The leave call goes out as a DELETE on the same path. Only its classification is checked,
    // not its wording.
    server.set_faults({{{"method", "DELETE"}, {"path", voice_path}, {"drop", true}}});
    failure = failure_of(leave_voice(client, key, server.base_url(), channel));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(got_no_reply(failure));
}

}  // namespace
}  // namespace kestrion::api

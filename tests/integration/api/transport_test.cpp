/*
 * Checks the transport beneath the API calls: how URLs and headers are formed, how failures are
 * described, and how large replies and parallel calls behave. Most tests send a signed request and
 * then read the server's log entry, where "signature" records whether verification succeeded.
 * Faults set beforehand make the server drop the connection or answer with a given status. The
 * failure tests look at both the message chain and the exception object, because callers decide
 * from the latter whether a repeat is possible.
 */
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/detached.hpp>

#include "api/request.hpp"
#include "api/request_not_sent.hpp"
#include "api_fixture.hpp"
#include "protocol/core/base64.hpp"

namespace kestrion::api {
namespace {

using testing::ApiTest;
using testing::failure_of;
using testing::logged_header;
using testing::program_header_names;
using testing::run_async;
using testing::signing_header_names;

using Transport = ApiTest;

TEST_F(Transport, TrailingSlashesOfTheBaseUrlAreDropped) {
    for (const std::string suffix : {"", "/", "//"}) {
        run_async(request_bytes(client, key, Method::get, server.base_url() + suffix, "/api/v1/servers"));
        const auto entry = last_request();
        EXPECT_EQ(entry["target"], "/api/v1/servers") << suffix;
        EXPECT_EQ(entry["signature"], "ok") << suffix;
    }
}

// The query travels in the URL but stays outside the signature; the server checks that.
TEST_F(Transport, QueryIsSentButNotSigned) {
    // Only the first question mark separates path from query; the one in a?b belongs to the value
    // and must arrive unescaped.
    run_async(request_bytes(client, key, Method::get, server.base_url(), "/api/v1/servers?wait=1&x=a?b"));
    const auto entry = last_request();
    EXPECT_EQ(entry["target"], "/api/v1/servers?wait=1&x=a?b");
    EXPECT_EQ(entry["signature"], "ok");
}

TEST_F(Transport, ContentTypeOnlyWithABody) {
    struct Case {
        const char* name;
        std::optional<Bytes> body;
        bool has_content_type;
    };
    const std::string text = R"({"name":"Guild","display_name":"Ann"})";
    // An absent body and a present but empty one must look the same on the wire: no content-type
    // and no bytes.
    const Case cases[] = {
        {"absent body", std::nullopt, false},
        {"empty body", Bytes{}, false},
        {"JSON body", Bytes(text.begin(), text.end()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty bodies are refused by this route; the request is what matters here.
        failure_of(request_bytes(client, key, Method::post, server.base_url(), "/api/v1/servers", c.body));
        const auto entry = last_request();
        // The whole list of names is compared, so one unexpected header fails the case just as a
        // missing one does.
        auto expected = signing_header_names();
        if (c.has_content_type) expected.push_back("content-type");
        EXPECT_EQ(program_header_names(entry), expected);
        EXPECT_EQ(entry["signature"], "ok");
        if (c.has_content_type) {
            EXPECT_EQ(logged_header(entry, "content-type"), "application/json");
            // The log stores bodies as base64, so decoding gives the exact bytes for comparison.
            // Dereferencing the body is valid because has_content_type is set only on the row that
            // has one.
            EXPECT_EQ(base64_decode(entry["body_base64"].get<std::string>()), *c.body);
        } else {
            EXPECT_EQ(entry["body_base64"], "");
        }
    }
}

TEST_F(Transport, TransportFailuresNameTheStepAndKeepTheCause) {
    // A port that was just free: nothing listens there.
    const std::string dead = "http://127.0.0.1:1";
    // The chain runs from the outside in: the request that failed, the step that failed, and the
    // cause given by the system.
    auto chain = failure_of(request_bytes(client, key, Method::get, dead, "/api/v1/servers"));
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], "error sending request for url (http://127.0.0.1:1/api/v1/servers)");
    EXPECT_EQ(chain[1], "cannot connect to 127.0.0.1:1");
    EXPECT_EQ(chain[2], "Connection refused");

    // This time the connection is made and then dropped, so the outer message speaks of reading
    // the reply instead of sending the request.
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/servers"}, {"drop", true}}});
    chain = failure_of(request_bytes(client, key, Method::get, server.base_url(), "/api/v1/servers"));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "error reading the reply from url (" + server.base_url() + "/api/v1/servers)");

    // An unsupported scheme is refused while the URL is parsed, so there is no connect step and
    // the chain has one entry. The message shows the base URL already joined with the path.
    chain = failure_of(request_bytes(client, key, Method::get, "ftp://127.0.0.1", "/api/v1/servers"));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0], "invalid URL ftp://127.0.0.1/api/v1/servers: unsupported scheme \"ftp\"");
}

// A caller that may repeat a request must know whether the server can have acted on the one that failed.
TEST_F(Transport, AFailureSaysWhetherTheRequestCanHaveReachedTheServer) {
    // The two flags separate three situations. Nothing listening gives no reply and certainly not
    // sent; a dropped connection gives no reply, but the server may have acted; a 500 is a reply,
    // so both are false. Only the first proves that a repeat cannot do the work twice.
    struct Case {
        const char* name;
        std::string base_url;
        nlohmann::json faults;
        bool no_reply;
        bool not_sent;
    };
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:1", nlohmann::json::array(), true, true},
        {"the connection dropped once the request was in", server.base_url(),
         {{{"method", "POST"}, {"path", "/api/v1/servers"}, {"drop", true}}}, true, false},
        {"the server refused it", server.base_url(),
         {{{"method", "POST"}, {"path", "/api/v1/servers"}, {"status", 500}}}, false, false},
    };
    for (const Case& c : cases) {
        server.set_faults(c.faults);
        // Kept as an exception_ptr because got_no_reply takes one, and because it keeps the
        // exception alive after the catch block ends.
        std::exception_ptr failure;
        try {
            run_async(request_empty(client, key, Method::post, c.base_url, "/api/v1/servers", json(nlohmann::json::object())));
        } catch (...) {
            failure = std::current_exception();
        }
        // Must be a fatal check: rethrowing a null exception_ptr below would be undefined.
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(got_no_reply(failure), c.no_reply) << c.name;
        // Thrown again to obtain the std::exception reference that find_cause searches for a
        // RequestNotSent.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            EXPECT_EQ(find_cause<RequestNotSent>(error) != nullptr, c.not_sent) << c.name;
        }
    }
}

TEST_F(Transport, RepliesUpToThirtyTwoMebibytesAndMoreAreRead) {
    // 33,554,432 + 4,096 = 33,558,528 bytes, just past 32 MiB, so a limit at exactly that size
    // would be noticed.
    const std::string body((32 << 20) + 4096, 'm');
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/media/x"}, {"status", 200}, {"body", body}}});
    const Bytes reply = run_async(request_bytes(client, key, Method::get, server.base_url(), "/api/v1/media/x"));
    EXPECT_EQ(reply.size(), body.size());
}

// Calls share the client and the key and nothing else: concurrently on one io_context, and each on an
// io_context of its own on separate threads, as the desktop's jobs do.
TEST_F(Transport, ConcurrentCallsOnOneRuntimeAndOnManyThreads) {
    constexpr int calls = 6;
    {
        boost::asio::io_context io;
        int finished = 0;
        for (int i = 0; i < calls; ++i) {
            // The handlers capture finished by reference and all run inside io.run() on this
            // thread, so a plain int needs no lock and outlives them.
            boost::asio::co_spawn(io, request_bytes(client, key, Method::get, server.base_url(), "/api/v1/servers"),
                                  [&](std::exception_ptr error, Bytes) {
                                      EXPECT_FALSE(error);
                                      ++finished;
                                  });
        }
        // Returns once no work is left, that is, after all the calls have completed.
        io.run();
        EXPECT_EQ(finished, calls);
    }
    std::vector<std::thread> threads;
    // One int per thread, sized in advance, lets each thread write its own element without a lock.
    // A vector<bool> would pack the flags into shared bytes and make those writes race.
    std::vector<int> succeeded(calls, 0);
    for (int i = 0; i < calls; ++i) {
        // The index is captured by value because the loop changes i while the threads are running.
        threads.emplace_back([&, i] {
            run_async(request_bytes(client, key, Method::get, server.base_url(), "/api/v1/servers"));
            succeeded[static_cast<std::size_t>(i)] = 1;
        });
    }
    // Joining first makes the threads' writes visible and complete before they are counted.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::count(succeeded.begin(), succeeded.end(), 1), calls);
    for (const auto& entry : requests()) EXPECT_EQ(entry["signature"], "ok");
}

}  // namespace
}  // namespace kestrion::api

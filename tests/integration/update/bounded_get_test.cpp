// The HTTP client's bounded download: body limit, redirects and one time limit over everything.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "api/http_client.hpp"
#include "release_fixture.hpp"

namespace kestrion::updater::testing {
namespace {

constexpr auto short_limit = std::chrono::milliseconds(500);
constexpr auto generous_limit = std::chrono::seconds(10);

boost::asio::awaitable<void> rethrow(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

class BoundedGet : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new TestCa(); }
    static void TearDownTestSuite() { delete ca_; }

    TrustedRoots roots{ca_->file("ca.pem")};
    ReleaseHost host{*ca_};

    api::GetResponse get(const std::string& path, std::uint64_t limit,
                         std::chrono::steady_clock::duration time = generous_limit) {
        const api::HttpClient client;
        return run_async(client.get(host.url(path), {.max_body_bytes = limit, .time_limit = time}));
    }
    std::vector<std::string> get_failure(const std::string& url, std::chrono::steady_clock::duration time) {
        const api::HttpClient client;
        return failure_of(client.get(url, {.max_body_bytes = 100, .time_limit = time}));
    }

    static TestCa* ca_;
};

TestCa* BoundedGet::ca_ = nullptr;

TEST_F(BoundedGet, ReadsABodyUpToTheLimitAndNoFurther) {
    const Bytes body(1000, 'x');
    for (const bool chunked : {false, true}) {
        host.route("/f", {.body = body, .chunked = chunked});
        const auto exact = get("/f", 1000);
        EXPECT_EQ(exact.status, 200u);
        EXPECT_FALSE(exact.body_too_long);
        EXPECT_EQ(exact.body, body);

        const auto over = get("/f", 999);
        EXPECT_EQ(over.status, 200u);
        EXPECT_TRUE(over.body_too_long) << "chunked " << chunked;
        EXPECT_TRUE(over.body.empty());
    }
}

TEST_F(BoundedGet, ReturnsErrorStatusesWithTheirBody) {
    host.route("/f", {.status = 503, .body = bytes_of("busy")});
    const auto reply = get("/f", 100);
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body, bytes_of("busy"));
}

TEST_F(BoundedGet, FollowsEachKindOfRedirectAndGivesUpOnALoop) {
    host.route("/file", {.body = bytes_of("here")});
    for (const unsigned status : {301u, 302u, 303u, 307u, 308u}) {
        host.route("/a", {.status = status, .headers = {{"Location", "file"}}});
        const auto reply = get("/a", 100);
        EXPECT_EQ(reply.status, 200u) << status;
        EXPECT_EQ(reply.body, bytes_of("here")) << status;
    }
    // A 3xx without a Location is a final reply.
    host.route("/a", {.status = 302, .body = bytes_of("nowhere")});
    EXPECT_EQ(get("/a", 100).status, 302u);

    host.route("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    const auto chain = get_failure(host.url("/loop"), generous_limit);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "too many redirects for url (" + host.url("/loop") + ")");
}

// A listener that never accepts: the TCP connection completes in the kernel, the TLS handshake never does.
TEST_F(BoundedGet, TheTimeLimitEndsAStalledHandshake) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/m";
    const auto chain = get_failure(url, short_limit);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain.front(), "request for url (" + url + ") timed out");
}

// The status is known by then, so the failure comes back beside it rather than instead of it.
TEST_F(BoundedGet, TheTimeLimitEndsAStalledBody) {
    host.route("/slow", {.body = Bytes(50, 'x'), .stall_after_bytes = 10});
    const auto reply = get("/slow", 100, short_limit);
    EXPECT_EQ(reply.status, 200u);
    ASSERT_TRUE(reply.body_error);
    EXPECT_TRUE(reply.body.empty());
    const auto chain = failure_of(rethrow(reply.body_error));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "request for url (" + host.url("/slow") + ") timed out");
    EXPECT_EQ(chain[1], "error reading the reply body from url (" + host.url("/slow") + ")");
}

TEST_F(BoundedGet, ABodyCutShortIsABodyError) {
    host.route("/cut", {.body = Bytes(10, 'x'), .content_length = 100});
    const auto reply = get("/cut", 1000);
    EXPECT_EQ(reply.status, 200u);
    ASSERT_TRUE(reply.body_error);
    const auto chain = failure_of(rethrow(reply.body_error));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "error reading the reply body from url (" + host.url("/cut") + ")");
}

// The limit covers every hop: the redirect and the stalled reply after it share one time budget.
TEST_F(BoundedGet, TheTimeLimitCoversRedirects) {
    host.route("/a", {.status = 302, .headers = {{"Location", "/slow"}}});
    host.route("/slow", {.body = Bytes(50, 'x'), .stall_after_bytes = 0});
    // The limit runs out in the stalled body after the redirect or, on a slow machine, already while the
    // redirect is followed: either way one limit covers the whole exchange and names where it began.
    std::vector<std::string> chain;
    try {
        const auto reply = get("/a", 100, short_limit);
        ASSERT_TRUE(reply.body_error);
        chain = failure_of(rethrow(reply.body_error));
    } catch (const std::exception& error) {
        chain = {error.what()};
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "request for url (" + host.url("/a") + ") timed out");
}

TEST_F(BoundedGet, RefusesSchemesOtherThanHttpAndHttps) {
    const auto chain = get_failure("wss://127.0.0.1:1/m", generous_limit);
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "invalid URL wss://127.0.0.1:1/m: the scheme must be http or https");
}

}  // namespace
}  // namespace kestrion::updater::testing

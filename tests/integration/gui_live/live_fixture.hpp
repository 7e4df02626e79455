#pragma once
// A Desktop against the test server on loopback, with fake platform services. The tests read the
// result channel themselves, so they see exactly what each job sent.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/core/base64.hpp"
#include "support/gui_fakes.hpp"
#include "support/test_server.hpp"

namespace kestrion::gui::testing {

// Bounds only end a hung test; on a loaded machine everything takes much less.
inline constexpr std::chrono::seconds result_wait_limit{90};

template <typename T>
T run_async(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return result.get();
}

// Another user of the same server, acting through the API directly.
struct OtherUser {
    SigningKey key = SigningKey::generate();
    std::string public_key() const;
};

class LiveTest : public ::testing::Test {
protected:
    explicit LiveTest(const std::vector<std::string>& server_args = {});

    kestrion::testing::TestServer server;
    kestrion::testing::TempHome home;
    kestrion::testing::FakeWorld world;
    SigningKey key = SigningKey::generate();
    std::unique_ptr<Desktop> desktop;
    kestrion::api::HttpClient client;

    // A request made as `as` (the desktop's user by default), outside the desktop.
    template <typename T>
    T call(kestrion::api::Method method, const std::string& path, std::optional<Bytes> body = std::nullopt,
           const SigningKey* as = nullptr) {
        return run_async(kestrion::api::request<T>(client, as ? *as : key, method, server.base_url(), path,
                                                   std::move(body)));
    }
    void call_empty(kestrion::api::Method method, const std::string& path, std::optional<Bytes> body = std::nullopt,
                    const SigningKey* as = nullptr);

    Uuid create_server(const std::string& name);
    Uuid create_channel(const Uuid& server, const std::string& name, const std::string& kind);
    // `user` joins `server` through a fresh invite.
    void join(const Uuid& server, const OtherUser& user);

    // The next value a job, watcher or long poll sent; fails the test when none comes in time.
    JobResult next_result();
    template <typename Alternative>
    Alternative next_result_of() {
        JobResult result = next_result();
        if (auto* error = std::get_if<JobError>(&result)) {
            ADD_FAILURE() << "job failed: " << error->message();
            return {};
        }
        auto* value = std::get_if<Alternative>(&std::get<ResultData>(result).value);
        if (value == nullptr) {
            ADD_FAILURE() << "unexpected result variant " << std::get<ResultData>(result).index();
            return {};
        }
        return std::move(*value);
    }
    std::string next_error();

    // Runs the desktop's result loop until `done` holds.
    template <typename Done>
    void poll_until(Done done, const char* what) {
        const auto give_up = std::chrono::steady_clock::now() + result_wait_limit;
        desktop->poll();
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "never: " << what;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            desktop->poll();
        }
    }
    // A new desktop in `desktop`'s place, once it has taken over what the last session left in the file
    // of unsent messages (read on a thread of its own).
    void start_desktop(const std::string& base_url);
    // Logged requests whose path starts with `prefix`, oldest first.
    std::vector<nlohmann::json> requests_to(const std::string& prefix) const;
    // Waits until `count` requests to `prefix` have been logged; returns them.
    std::vector<nlohmann::json> wait_for_requests(const std::string& prefix, std::size_t count) const;
    static std::string body_of(const nlohmann::json& request);
};

}  // namespace kestrion::gui::testing

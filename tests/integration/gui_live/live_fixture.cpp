/*
 * Gives each test a desktop in a temporary home and two ways to watch it: the results its jobs
 * send, and the requests the server logged. Setup calls bypass the desktop and block until
 * answered, so they leave no result on its channel but do reach the same server. A result taken by
 * next_result is gone before desktop->poll() could handle it, so a test chooses one of the two for
 * each result.
 */
#include "integration/gui_live/live_fixture.hpp"

#include <stdlib.h>

#include "protocol/records/server_records.hpp"

namespace kestrion::gui::testing {
namespace rest = kestrion::api;

std::string OtherUser::public_key() const { return key.public_key_text(); }

LiveTest::LiveTest(const std::vector<std::string>& server_args) : server(server_args) {
    ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    // Comes last because both variables must already point into the temporary home when the
    // desktop looks for its files.
    start_desktop(server.base_url());
}

void LiveTest::start_desktop(const std::string& base_url) {
    // The old desktop must be gone before the new one is built; assignment alone would have both
    // alive at once, over the same file of unsent messages.
    desktop.reset();
    desktop = std::make_unique<Desktop>(base_url, key, world.services());
    poll_until([&] { return desktop->unsent.restored && !desktop->unsent.keeper->busy(); },
               "the file of unsent messages read");
    // The keeper may finish between the last poll and the check, so one more poll takes in what
    // arrived then.
    desktop->poll();
}

void LiveTest::call_empty(rest::Method method, const std::string& path, std::optional<Bytes> body,
                          const SigningKey* as) {
    run_async(rest::request_empty(client, as ? *as : key, method, server.base_url(), path, std::move(body)));
}

Uuid LiveTest::create_server(const std::string& name) {
    return call<protocol::ServerCreated>(rest::Method::post, std::string(rest::paths::servers),
                                         rest::json(protocol::CreateServer{.name = name, .display_name = "Host"}))
        .id;
}

Uuid LiveTest::create_channel(const Uuid& server_id, const std::string& name, const std::string& kind) {
    return call<protocol::Channel>(rest::Method::post, rest::paths::channels(server_id),
                                   rest::json(nlohmann::json{{"kind", kind}, {"name", name}}))
        .id;
}

// The desktop's user makes the invite and `user` redeems it, each request signed with its own key.
void LiveTest::join(const Uuid& server_id, const OtherUser& user) {
    const auto invite = call<protocol::InviteCreated>(rest::Method::post, rest::paths::invites(server_id),
                                                      rest::json(protocol::CreateInvite{.expires_in_hours = 1}));
    (void)call<protocol::Joined>(rest::Method::post, std::string(rest::paths::join),
                                 rest::json(protocol::JoinServer{.invite = invite.invite, .display_name = "Guest"}),
                                 &user.key);
}

JobResult LiveTest::next_result() {
    const auto give_up = std::chrono::steady_clock::now() + result_wait_limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto result = desktop->result_receiver.try_receive()) {
            // Dropped without a pause, as the result the test wants may already be queued behind
            // it.
            if (!kestrion::testing::is_file_keeping_result(*result)) return std::move(*result);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Records the failure and goes on, since a fatal assertion cannot leave a function that
    // returns a value. The error below then reaches the caller: next_error returns its text,
    // next_result_of adds a second failure.
    ADD_FAILURE() << "no result arrived";
    return JobError{{"no result arrived"}};
}

std::string LiveTest::next_error() {
    JobResult result = next_result();
    if (auto* error = std::get_if<JobError>(&result)) return error->message();
    ADD_FAILURE() << "a value arrived instead of an error: variant " << std::get<ResultData>(result).index();
    return {};
}

std::vector<nlohmann::json> LiveTest::requests_to(const std::string& prefix) const {
    std::vector<nlohmann::json> matching;
    for (auto& request : server.requests()) {
        if (request["path"].get<std::string>().starts_with(prefix)) matching.push_back(std::move(request));
    }
    return matching;
}

std::vector<nlohmann::json> LiveTest::wait_for_requests(const std::string& prefix, std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + result_wait_limit;
    for (;;) {
        auto matching = requests_to(prefix);
        // Running out of time is no failure here: with `count` 2 and one request logged, that one
        // comes back after 90 s, so callers check the size where it matters.
        if (matching.size() >= count || std::chrono::steady_clock::now() >= give_up) return matching;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string LiveTest::body_of(const nlohmann::json& request) {
    const Bytes body = base64_decode(request["body_base64"].get<std::string>());
    return std::string(body.begin(), body.end());
}

}  // namespace kestrion::gui::testing

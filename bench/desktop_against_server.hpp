#pragma once
// What the benchmarks that drive a Desktop against the test server each set up: the server, a home of
// their own for the desktop's settings, the fake platform services, the user's key, and requests of the
// user's own to make servers and channels on it.

#include <stdlib.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "protocol/records/server_records.hpp"
#include "support/coroutine_runner.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "support/test_server.hpp"

namespace kestrion::bench {

struct DesktopAgainstServer {
    DesktopAgainstServer() { ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1); }

    // A signed request of the user's, its reply read as `Reply`.
    template <typename Reply>
    Reply call(api::Method method, const std::string& path, std::optional<Bytes> body = {}) const {
        return testing_support::run_coroutine(
            api::request<Reply>(client, key, method, server.base_url(), path, std::move(body)));
    }
    Uuid new_server(const std::string& name) const {
        return call<protocol::ServerCreated>(api::Method::post, std::string(api::paths::servers),
                                             api::json(protocol::CreateServer{.name = name, .display_name = "Me"}))
            .id;
    }
    Uuid new_channel(const Uuid& in, const std::string& name, const std::string& kind = "text") const {
        return call<protocol::Channel>(api::Method::post, api::paths::channels(in),
                                       api::json(nlohmann::json{{"kind", kind}, {"name", name}}))
            .id;
    }

    testing::TestServer server;
    testing::TempHome home;
    testing::FakeWorld world;
    const SigningKey key = SigningKey::generate();
    const api::HttpClient client;
};

}  // namespace kestrion::bench

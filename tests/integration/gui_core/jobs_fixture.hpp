#pragma once
// A Desktop talking to the test server over real HTTP on loopback, as the user whose data the
// kestrion binary seeded under the same home.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "identity/identity.hpp"
#include "support/test_server.hpp"
#include "unit/gui_core/desktop_fixture.hpp"

namespace kestrion::gui::test {

struct LoggedRequest {
    std::string method;
    std::string target;
    std::string body;
    friend bool operator==(const LoggedRequest&, const LoggedRequest&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoggedRequest& request) {
    return out << request.method << " " << request.target << " [" << request.body << "]";
}

class DesktopJobs : public ::testing::Test {
protected:
    void SetUp() override {
        run({"identity"});
        desktop = std::make_unique<Desktop>(server.base_url(), load_or_create(home.identity_path()), world.services());
    }

    nlohmann::json run(const std::vector<std::string>& args, const kestrion::testing::TempHome* as = nullptr) {
        const auto result = kestrion::testing::run_kestrion(args, {.home = as ? as : &home, .server = server.base_url()});
        if (result.exit_status != 0) throw std::runtime_error("kestrion failed: " + result.stderr_text);
        return result.stdout_text.empty() ? nlohmann::json() : result.json();
    }

    // The requests logged from `first` on, without the channel long polls (they belong to live updates).
    std::vector<LoggedRequest> requests_from(std::size_t first) const;
    std::size_t request_count() const { return server.requests().size(); }

    void poll_until_idle() { test::poll_until_idle(*desktop); }

    kestrion::testing::TestServer server;
    kestrion::testing::TempHome home;
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", home.config_home().string()};
    kestrion::testing::FakeWorld world;
    std::unique_ptr<Desktop> desktop;
};

}  // namespace kestrion::gui::test

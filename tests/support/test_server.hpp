#pragma once
// The Python test server (tests/server/kestrion_test_server.py) as a GoogleTest-friendly fixture, and the
// helpers that integration tests use with it: TempHome, run_kestrion and Subprocess.
//
//     kestrion::testing::TestServer server;
//     kestrion::testing::TempHome home;
//     auto run = kestrion::testing::run_kestrion({"servers"}, {.home = &home, .server = server.base_url()});
//     EXPECT_EQ(run.exit_status, 0);
//     EXPECT_EQ(server.requests().back()["signature"], "ok");

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/kestrion_run.hpp"
#include "support/subprocess.hpp"
#include "support/temp_home.hpp"

namespace kestrion::testing {

class TestServer {
public:
    // Starts the server on a free loopback port with its own request log, (empty) faults file and
    // (empty) clocks file, and waits until it listens. `extra_args` go on its command line (for example
    // --max-wait 1).
    explicit TestServer(const std::vector<std::string>& extra_args = {});
    // Stops the server (SIGTERM, then SIGKILL) and reaps it.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" ("https://..." when started with --tls-cert).
    const std::string& base_url() const { return base_url_; }

    // Every request logged so far, oldest first: objects with "method", "target", "path", "query",
    // "headers" ([[name, value], ...] in arrival order), "body_base64", "signature" and "status".
    std::vector<nlohmann::json> requests() const;
    // Replaces the scripted faults (a JSON list; see tests/server/kestrion_server/faults.py).
    void set_faults(const nlohmann::json& faults) const;
    // Replaces the server's clocks (a JSON object; see tests/server/kestrion_server/clocks.py): how far
    // the clock that stamps its records is off, and the Date headers of its replies.
    void set_clocks(const nlohmann::json& clocks) const;

    const std::filesystem::path& request_log_path() const { return log_path_; }

private:
    TempDirectory directory_;
    std::filesystem::path log_path_;
    std::filesystem::path faults_path_;
    std::filesystem::path clocks_path_;
    std::unique_ptr<Subprocess> process_;
    int port_ = 0;
    std::string base_url_;
};

// The test server script and the Python that runs it (from the environment ctest sets).
std::string test_server_script();
std::string test_python();

}  // namespace kestrion::testing

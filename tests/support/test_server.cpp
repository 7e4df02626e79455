#include "support/test_server.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kestrion::testing {
namespace {

// Only ends a hung start: on a loaded machine the server takes its time importing its modules.
constexpr std::chrono::seconds kStartTimeLimit{60};
constexpr std::chrono::seconds kStopTimeLimit{5};
constexpr std::string_view kListeningPrefix = "listening ";

std::string environment_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

void write_whole_file(const std::filesystem::path& path, const std::string& text) {
    auto temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    // A rename, so the server never reads a half-written list.
    std::filesystem::rename(temporary, path);
}

}  // namespace

std::string test_server_script() {
    return environment_or("KESTRION_TEST_SERVER",
                          std::string(KESTRION_SOURCE_DIR_PATH) + "/tests/server/kestrion_test_server.py");
}

std::string test_python() { return environment_or("KESTRION_TEST_PYTHON", KESTRION_TEST_PYTHON_PATH); }

TestServer::TestServer(const std::vector<std::string>& extra_args)
    : directory_("kestrion-server-"),
      log_path_(directory_.path() / "requests.jsonl"),
      faults_path_(directory_.path() / "faults.json"),
      clocks_path_(directory_.path() / "clocks.json") {
    set_faults(nlohmann::json::array());
    set_clocks(nlohmann::json::object());
    std::vector<std::string> command{test_python(),      test_server_script(), "--host",   "127.0.0.1",
                                      "--port",           "0",                  "--request-log",
                                      log_path_.string(), "--faults",           faults_path_.string(),
                                      "--clocks",         clocks_path_.string(), "--exit-with-stdin"};
    command.insert(command.end(), extra_args.begin(), extra_args.end());
    // The server's stderr goes to the test's, so a traceback shows up in the test output. Its stdin is a
    // pipe that this process never writes: should the test crash, the server sees end of input and
    // stops, rather than outliving it with the test runner's output pipe open.
    process_ = std::make_unique<Subprocess>(command, SpawnOptions{environment_with({}), true, true});
    auto line = process_->read_line(kStartTimeLimit);
    if (!line || !line->starts_with(kListeningPrefix)) {
        throw std::runtime_error("test server did not start; first line: " + line.value_or("<none>"));
    }
    port_ = std::stoi(line->substr(kListeningPrefix.size()));
    bool tls = std::find(extra_args.begin(), extra_args.end(), "--tls-cert") != extra_args.end();
    base_url_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

TestServer::~TestServer() {
    try {
        process_->send_signal(SIGTERM);
        if (!process_->wait(kStopTimeLimit)) {
            process_->send_signal(SIGKILL);
            process_->wait(kStopTimeLimit);
        }
    } catch (const std::exception&) {
        // The Subprocess destructor kills and reaps whatever is left.
    }
}

std::vector<nlohmann::json> TestServer::requests() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(log_path_);
    std::string line;
    // A last line without its line break is an entry still being written: left for the next call.
    while (std::getline(in, line) && !in.eof()) {
        if (!line.empty()) {
            entries.push_back(nlohmann::json::parse(line));
        }
    }
    return entries;
}

void TestServer::set_faults(const nlohmann::json& faults) const { write_whole_file(faults_path_, faults.dump()); }

void TestServer::set_clocks(const nlohmann::json& clocks) const { write_whole_file(clocks_path_, clocks.dump()); }

}  // namespace kestrion::testing

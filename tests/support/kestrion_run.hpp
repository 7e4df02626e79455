#pragma once
// Runs the kestrion binary (KESTRION_BIN) to its end as one test user and collects what it printed.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"

namespace kestrion::testing {

constexpr std::chrono::seconds kDefaultRunTimeLimit{60};

struct RunOptions {
    const TempHome* home = nullptr;             // required: the user's HOME and XDG_CONFIG_HOME
    std::optional<std::string> server = {};     // a base URL, passed as --server before the arguments
    std::optional<std::string> stdin_text = {}; // otherwise stdin is /dev/null
    std::map<std::string, std::string> environment = {};  // extra variables (KESTRION_URL and the like)
    std::chrono::milliseconds time_limit = kDefaultRunTimeLimit;
};

struct KestrionRun {
    int exit_status = -1;  // exit code, or 128 + signal
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;  // killed at the time limit

    nlohmann::json json() const { return nlohmann::json::parse(stdout_text); }
};

// The path of the binary under test; throws when KESTRION_BIN is not set.
std::string kestrion_binary();

// The command line and environment run_kestrion uses, for tests that start a long-running
// kestrion child themselves with Subprocess.
std::vector<std::string> kestrion_command(const std::vector<std::string>& args, const RunOptions& options);
std::map<std::string, std::string> kestrion_environment(const RunOptions& options);

KestrionRun run_kestrion(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace kestrion::testing

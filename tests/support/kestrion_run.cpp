#include "support/kestrion_run.hpp"

#include <signal.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/subprocess.hpp"

namespace kestrion::testing {
namespace {

constexpr std::chrono::milliseconds kPollSlice{20};
constexpr std::chrono::seconds kReapTimeLimit{5};

// Variables of the developer's shell that would change what the binary does.
const std::vector<std::string> kRemovedVariables = {"KESTRION_URL", "KESTRION_P2P_TOKEN",
                                                    "KESTRION_WINDOWS_AUDIO_DEVICE"};

}  // namespace

std::string kestrion_binary() {
    const char* path = std::getenv("KESTRION_BIN");
    if (path == nullptr || *path == '\0') {
        throw std::runtime_error("KESTRION_BIN is not set; run the test through ctest");
    }
    return path;
}

std::vector<std::string> kestrion_command(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> command{kestrion_binary()};
    if (options.server) {
        command.push_back("--server");
        command.push_back(*options.server);
    }
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::map<std::string, std::string> kestrion_environment(const RunOptions& options) {
    if (options.home == nullptr) {
        throw std::invalid_argument("run_kestrion needs a TempHome");
    }
    auto changes = options.home->environment();
    for (const auto& [name, value] : options.environment) {
        changes[name] = value;
    }
    return environment_with(changes, kRemovedVariables);
}

KestrionRun run_kestrion(const std::vector<std::string>& args, const RunOptions& options) {
    // A child that stops reading stdin must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    Subprocess child(kestrion_command(args, options),
                     SpawnOptions{kestrion_environment(options), options.stdin_text.has_value(), false});
    if (options.stdin_text) {
        try {
            child.write_stdin(*options.stdin_text);
        } catch (const std::runtime_error&) {
            // The child ended or closed stdin before reading everything; its output tells why.
        }
        child.close_stdin();
    }

    KestrionRun run;
    auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    // Keep reading both streams while waiting, so a child with much output never blocks on a full pipe.
    while (!child.wait(std::chrono::milliseconds(0))) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            run.timed_out = true;
            child.send_signal(SIGKILL);
            break;
        }
        auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                              kPollSlice);
        if (!child.pump(slice)) {
            std::this_thread::sleep_for(slice);
        }
    }
    run.exit_status = child.wait(kReapTimeLimit).value_or(-1);
    run.stdout_text = child.rest_of_stdout();
    run.stderr_text = child.rest_of_stderr();
    return run;
}

}  // namespace kestrion::testing

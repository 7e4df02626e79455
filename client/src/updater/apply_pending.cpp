#include "updater/apply_pending.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::updater {
namespace {

constexpr int rename_attempts = 300;
constexpr auto rename_retry_pause = std::chrono::milliseconds(100);
// The old process gets as long to exit as a locked executable gets to be let go.
constexpr auto old_process_exit_limit = rename_attempts * rename_retry_pause;
constexpr std::string_view timed_out_waiting = "timed out waiting for the previous Kestrion process to exit";

// The installing process's id, as `schedule_replace` writes it; anything else names no process.
std::optional<long> old_process_id(const std::vector<std::string>& arguments) {
    if (arguments.size() < 4) return std::nullopt;
    const std::string& text = arguments[3];
    long pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

void move_target_aside(const std::filesystem::path& target, const std::filesystem::path& previous) {
    for (int attempt = 1;; ++attempt) {
        std::error_code error;
        std::filesystem::rename(target, previous, error);
        if (!error) return;
        if (attempt == rename_attempts) throw Error(std::string(timed_out_waiting));
        std::this_thread::sleep_for(rename_retry_pause);
    }
}

}  // namespace

bool maybe_apply_pending(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1] != apply_update_switch) return false;
    if (arguments.size() < 3) throw Error("missing update target");

    const std::filesystem::path target = arguments[2];
    const std::filesystem::path running = platform::current_executable();
    const std::filesystem::path previous = target.string() + ".previous";

    // Renaming a running program never fails here, so the rename cannot tell that the old process has
    // gone: it is waited for, or the old and the new version would run side by side.
    if (const auto pid = old_process_id(arguments)) {
        if (!platform::wait_for_exit(*pid, target, old_process_exit_limit)) throw Error(std::string(timed_out_waiting));
    }
    move_target_aside(target, previous);
    std::error_code copy_error;
    std::filesystem::copy_file(running, target, std::filesystem::copy_options::overwrite_existing, copy_error);
    if (!copy_error) {
        // copy_file keeps the source's permission bits; make sure the target stays executable.
        std::filesystem::permissions(target, std::filesystem::status(running).permissions(),
                                     std::filesystem::perm_options::replace, copy_error);
    }
    if (copy_error) {
        std::error_code ignored;
        std::filesystem::rename(previous, target, ignored);
        throw std::system_error(copy_error, "cannot copy the update to " + target.string());
    }
    platform::spawn_detached(target, {});
    return true;
}

}  // namespace kestrion::updater

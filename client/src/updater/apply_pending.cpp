#include "updater/apply_pending.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/process.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::updater {
namespace {

constexpr std::string_view apply_update_switch = "--kestrion-apply-update";
constexpr int rename_attempts = 300;
constexpr auto rename_retry_pause = std::chrono::milliseconds(100);

void move_target_aside(const std::filesystem::path& target, const std::filesystem::path& previous) {
    for (int attempt = 1;; ++attempt) {
        std::error_code error;
        std::filesystem::rename(target, previous, error);
        if (!error) return;
        if (attempt == rename_attempts) throw Error("timed out waiting for the previous Kestrion process to exit");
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

/*
 * Downloads the package a verified manifest names, checks it in memory, stages it on disk and
 * starts it as a detached process. That process, in `maybe_apply_pending`, copies itself over the
 * executable. Staging comes after the status, body and package checks, so a rejected download
 * throws before a file is written.
 */
#include "updater/install.hpp"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "api/http_client.hpp"
#include "platform/process.hpp"
#include "protocol/core/error.hpp"
#include "protocol/update/verify.hpp"
#include "updater/apply_pending.hpp"
#include "updater/http_status.hpp"
#include "updater/release_key.hpp"
#include "updater/sibling.hpp"
#include "updater/staged_package.hpp"

namespace kestrion::updater {
namespace {

constexpr auto package_time_limit = std::chrono::seconds(120);
constexpr std::string_view staged_suffix = "update";

Error package_rejected(update::VerifyError error) {
    return Error(fmt::format("update package rejected: {}", update::verify_error_name(error)));
}

}  // namespace

boost::asio::awaitable<void> install(const UpdateSettings& settings, Available available) {
    // The release was verified under this key by `check`; a build without one installs nothing at all.
    (void)decode_release_key(settings.public_key);

    // Refers into the by-value parameter, which the coroutine frame keeps alive across the
    // download.
    const update::Manifest& manifest = available.manifest;
    const api::HttpClient client;
    // Never more than the signed size is read: a longer package is refused as the wrong size.
    std::string url = manifest.url;
    const api::GetLimits limits{.max_body_bytes = manifest.size, .time_limit = package_time_limit};
    const api::GetResponse response = co_await client.get(std::move(url), limits);
    // Tested before the body, so a 503 whose body also broke off is reported as the 503.
    if (is_error_status(response.status)) throw download_status_error(response.status, manifest.url);
    if (response.body_error) std::rethrow_exception(response.body_error);
    if (response.body_too_long) throw package_rejected(update::VerifyError::SizeMismatch);
    if (auto verified = update::verify_package(manifest, response.body); !verified) {
        throw package_rejected(verified.error());
    }

    const std::filesystem::path executable =
        settings.executable.empty() ? platform::current_executable() : settings.executable;
    const std::filesystem::path staged = sibling(executable, staged_suffix);
    // This mode outlives the staged file: `maybe_apply_pending` puts the running file's
    // permissions on the target.
    write_staged_package(staged, response.body, staged_mode(executable));
    schedule_replace(executable, staged);
}

boost::asio::awaitable<void> install(Available available) {
    const UpdateSettings settings = build_update_settings();
    co_await install(settings, std::move(available));
}

// Returns without waiting for the replacement. The new process waits for the id passed here, at
// most 300 × 100 ms = 30 s, so the caller must exit within that time or the update times out.
void schedule_replace(const std::filesystem::path& current, const std::filesystem::path& staged) {
    platform::spawn_detached(staged, {std::string(apply_update_switch), current.string(),
                                      std::to_string(platform::current_process_id())});
}

}  // namespace kestrion::updater

#pragma once
// Installing a release found by `check`: download and verify the package, stage it beside the
// executable and start it in its replace-and-restart role. The caller then ends its own process.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "updater/check.hpp"
#include "updater/update_settings.hpp"

namespace kestrion::updater {

// Writes nothing unless the package verified. Fails with "update package rejected: {VerifyError}"
// for a package of the wrong size or digest, otherwise with the transport's, status or I/O error.
boost::asio::awaitable<void> install(const UpdateSettings& settings, Available available);

// With the settings of this build.
boost::asio::awaitable<void> install(Available available);

// Starts `staged` as "--kestrion-apply-update <current> <pid of this process>" and does not wait for it.
void schedule_replace(const std::filesystem::path& current, const std::filesystem::path& staged);

}  // namespace kestrion::updater

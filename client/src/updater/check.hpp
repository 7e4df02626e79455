#pragma once
// The update check: fetch the signed release manifest, verify it and report a newer release.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "protocol/update/manifest.hpp"
#include "updater/update_settings.hpp"

namespace kestrion::updater {

// A newer release whose manifest verified. Only `check` makes one; `install` trusts it.
struct Available {
    std::string version;   // the manifest's version exactly as written ("v" included)
    update::Manifest manifest;
};

// Nothing when the manifest location answers 404, when the manifest is for another build target, or
// when its version is not newer than the running one. Every other failure throws: the transport's or
// status error, "invalid update manifest" (a body that could not be read or parsed, the reason as
// its cause), a broken build key, the
// signature text's decoding error, "update signature rejected: {VerifyError}". Touches no file.
boost::asio::awaitable<std::optional<Available>> check(const UpdateSettings& settings);

// With the settings of this build.
boost::asio::awaitable<std::optional<Available>> check();

}  // namespace kestrion::updater

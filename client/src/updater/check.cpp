#include "updater/check.hpp"

#include <chrono>

#include <fmt/format.h>

#include "api/http_client.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/update/verify.hpp"
#include "updater/http_status.hpp"
#include "updater/release_key.hpp"
#include "updater/signed_manifest.hpp"
#include "updater/version.hpp"

namespace kestrion::updater {
namespace {

constexpr auto manifest_time_limit = std::chrono::seconds(8);
// A manifest is a few kilobytes; the room above that is for whatever else a publisher puts beside it
// (release notes), not for an endless reply.
constexpr std::uint64_t max_manifest_bytes = 1024 * 1024;
constexpr unsigned status_not_found = 404;

SignedManifest read_signed_manifest(const api::GetResponse& response) {
    return with_context("invalid update manifest", [&] {
        if (response.body_error) std::rethrow_exception(response.body_error);
        if (response.body_too_long) {
            throw Error(fmt::format("the manifest is longer than {} bytes", max_manifest_bytes));
        }
        return json::from_json_bytes<SignedManifest>(response.body);
    });
}

}  // namespace

boost::asio::awaitable<std::optional<Available>> check(const UpdateSettings& settings) {
    const api::HttpClient client;
    // Named first: g++ 12 destroys temporaries built inside a co_await expression twice.
    std::string url = settings.manifest_url;
    const api::GetLimits limits{.max_body_bytes = max_manifest_bytes, .time_limit = manifest_time_limit};
    const api::GetResponse response = co_await client.get(std::move(url), limits);
    if (response.status == status_not_found) co_return std::nullopt;
    if (is_error_status(response.status)) throw download_status_error(response.status, settings.manifest_url);

    const SignedManifest document = read_signed_manifest(response);
    // A release for another platform is no update for this one, whatever its signature says.
    if (document.manifest.target != settings.accepted_target) co_return std::nullopt;

    const update::PublisherKey key = decode_release_key(settings.public_key);
    const Bytes signature = base64_decode(document.signature);
    if (auto verified = update::verify_manifest(document.manifest, signature, key); !verified) {
        throw Error(fmt::format("update signature rejected: {}", update::verify_error_name(verified.error())));
    }
    if (!is_newer(document.manifest.version, settings.running_version)) co_return std::nullopt;
    co_return Available{document.manifest.version, document.manifest};
}

boost::asio::awaitable<std::optional<Available>> check() {
    const UpdateSettings settings = build_update_settings();
    co_return co_await check(settings);
}

}  // namespace kestrion::updater

/*
 * Fetches a server's metadata without signing the request and accepts it only if the server can
 * speak this client's protocol version. The reply passes three gates in order: HTTP status,
 * decoding, version range.
 */
#include "api/server_info.hpp"

#include <fmt/format.h>

#include "api/signing.hpp"
#include "api/status_error.hpp"
#include "api/url.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {

void ensure_compatible(const protocol::ServerInfo& info) {
    const auto minimum = info.minimum_protocol_version;
    const auto maximum = info.protocol_version;
    // Checked first, or a reversed range such as 3 through 2 would be reported as a mere version
    // mismatch.
    if (minimum > maximum) throw Error("server advertised an invalid protocol range");
    // With PROTOCOL_VERSION 1, a range of 1 through 3 passes and 2 through 3 fails.
    if (minimum > PROTOCOL_VERSION || PROTOCOL_VERSION > maximum) {
        throw Error(fmt::format("incompatible protocol: client uses {}, server supports {} through {}",
                                PROTOCOL_VERSION, minimum, maximum));
    }
}

boost::asio::awaitable<protocol::ServerInfo> server_info(const HttpClient& client, std::string base_url) {
    // Named first: g++ 12 destroys an aggregate temporary built inside a co_await expression twice.
    HttpRequest request{"GET", join_url(base_url, "/api/v1/info"), {}, {}};
    HttpResponse response = co_await client.send(std::move(request));
    // Comes before decoding, so an error reply is reported by its status and not as bad metadata.
    if (!is_success_status(response.status)) throw status_error(response.status, response.body, response.body_cut);
    auto info = with_context("invalid server metadata",
                             [&] { return json::from_json_bytes<protocol::ServerInfo>(response.body); });
    ensure_compatible(info);
    co_return info;
}

}  // namespace kestrion::api

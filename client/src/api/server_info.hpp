#pragma once
// The unsigned metadata query, and the test that the server's protocol range includes ours.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "protocol/records/server_records.hpp"

namespace kestrion::api {

// GET {base}/api/v1/info with no header of our own. A body that is not a ServerInfo fails with
// "invalid server metadata" around the reader's error; then ensure_compatible runs.
boost::asio::awaitable<protocol::ServerInfo> server_info(const HttpClient& client, std::string base_url);

// "server advertised an invalid protocol range" when min > max; otherwise
// "incompatible protocol: client uses {}, server supports {} through {}" unless min <= ours <= max.
void ensure_compatible(const protocol::ServerInfo& info);

}  // namespace kestrion::api

#pragma once
// Where an HTTP redirect leads: its Location resolved against the URL that answered (RFC 3986 section
// 5.2, without dot-segment removal, which the server does). A fragment is dropped: it never goes on the
// wire. The result still has to pass parse_url before anything is sent to it.

#include <string>
#include <string_view>

namespace kestrion::api {

// Throws Error for a Location that leads from https to plain http: what was asked for over TLS is
// not fetched in the clear.
std::string redirect_target(std::string_view from, std::string_view location);

}  // namespace kestrion::api

#pragma once
// The direct-address signal: the host's socket addresses for one remote-access request, sealed for
// the requester and left in the server's signal mailbox.

#include <string>
#include <vector>

#include "direct/candidates.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {

// The public (server-reflexive) address first; the reader uses only the first entry.
struct DirectCandidates {
    Uuid request_id;
    std::vector<std::string> addresses;
};
constexpr auto json_record(const DirectCandidates*) {
    return json::record("DirectCandidates", json::field("request_id", &DirectCandidates::request_id),
                        json::field("addresses", &DirectCandidates::addresses));
}

// The gathered candidates as they are shared: unspecified addresses (0.0.0.0, ::) dropped, the rest
// written as socket-address text in reverse order, so the public address leads.
std::vector<std::string> shareable_addresses(const std::vector<P2pCandidate>& candidates);

}  // namespace kestrion::gui

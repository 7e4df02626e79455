// Direct address exchange: the host finds its public address with STUN and seals it for the requester;
// the requester takes it from its mailbox.
#include "gui/desktop/direct_candidates.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "api/signal_payload.hpp"
#include "direct/socket_address.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/core/error.hpp"
#include "protocol/records/signal_records.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

constexpr std::string_view candidate_signal_kind = "ice_candidate";
constexpr std::string_view address_syntax_error = "invalid socket address syntax";

std::vector<P2pCandidate> gather_on(std::string stun_server, const UdpEndpoint& bind) {
    std::vector<P2pCandidate> candidates;
    Desktop::run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
        // Named first: g++ 12 destroys temporaries built inside a co_await expression twice.
        std::optional<UdpEndpoint> local = bind;
        candidates = co_await gather_candidates_on(std::move(stun_server), local);
    });
    return candidates;
}

// The first address of the host's list, which must be a socket address; later ones are never tried.
std::string first_address(const DirectCandidates& candidates) {
    if (candidates.addresses.empty()) throw Error("host candidate message contained no usable address");
    const std::string& address = candidates.addresses.front();
    if (!parse_socket_address(address)) {
        try {
            throw Error(std::string(address_syntax_error));
        } catch (...) {
            throw_with_context("host sent an invalid direct address");
        }
    }
    return address;
}

// Opened, or nothing for a signal that cannot be opened with this identity.
std::optional<protocol::Signal> try_open(const SigningKey& key, const protocol::Signal& signal) {
    try {
        return rest::decrypt_signal(key, signal);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> shareable_addresses(const std::vector<P2pCandidate>& candidates) {
    std::vector<std::string> addresses;
    for (const P2pCandidate& candidate : candidates) {
        if (!candidate.address.address().is_unspecified()) addresses.push_back(socket_address_text(candidate.address));
    }
    std::reverse(addresses.begin(), addresses.end());
    return addresses;
}

void Desktop::share_direct_candidates(const Uuid& server, const Uuid& request, const std::string& requester_key) {
    const std::optional<UdpEndpoint> bind = parse_socket_address(control_listen_address);
    if (!bind) {
        status = fmt::format("Invalid direct listen address: {}", address_syntax_error);
        return;
    }
    user_task([server, request, requester_key, bind = *bind, stun = stun_server](
                  const rest::HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        const std::vector<std::string> addresses = shareable_addresses(gather_on(stun, bind));
        if (addresses.empty()) throw Error("STUN returned no usable UDP address");
        const std::string plaintext = json::to_compact_json(DirectCandidates{request, addresses});
        const protocol::SendSignal signal{
            .recipient_key = requester_key,
            .kind = protocol::SignalKind::ice_candidate,
            .payload = rest::encrypt_signal(requester_key, server, protocol::SignalKind::ice_candidate,
                                            as_bytes(plaintext)),
        };
        (void)api<protocol::Signal>(client, key, base_url, rest::Method::post, rest::paths::signals(server),
                                    rest::json(signal));
        return ResultData::Notice{"Direct address shared securely; the requester can now discover it"};
    });
}

// A signal from the host that does not open is acknowledged and passed over: it can never be read, and
// left in place it would stop every later exchange at the same spot.
void Desktop::find_direct_peer(const Uuid& server, const Uuid& request, const std::string& host_key) {
    user_task([server, request, host_key](const rest::HttpClient& client, const SigningKey& key,
                                          const std::string& base_url) -> ResultData {
        const auto signals = api<std::vector<protocol::Signal>>(client, key, base_url, rest::Method::get,
                                                                rest::paths::signals(server));
        for (const protocol::Signal& signal : signals) {
            if (signal.kind != candidate_signal_kind || signal.sender_key != host_key) continue;
            const std::optional<protocol::Signal> opened = try_open(key, signal);
            if (!opened) {
                api_empty(client, key, base_url, rest::Method::delete_, rest::paths::signal(signal.id));
                continue;
            }
            const auto candidates = json::from_json_text<DirectCandidates>(opened->payload);
            if (candidates.request_id != request) continue;
            std::string address = first_address(candidates);
            api_empty(client, key, base_url, rest::Method::delete_, rest::paths::signal(signal.id));
            return ResultData::DirectPeerFound{std::move(address), request};
        }
        throw Error("No direct address from the host yet. Ask them to click Share direct address.");
    });
}

}  // namespace kestrion::gui

#pragma once
// The one STUN exchange the client makes: a Binding Request without attributes, and the reader of the
// mapped address in its success response (a subset of RFC 5389).

#include <array>
#include <cstddef>
#include <cstdint>

#include "direct/socket_address.hpp"
#include "protocol/core/bytes.hpp"

namespace kestrion {

inline constexpr std::size_t stun_header_size = 20;
using StunTransactionId = std::array<std::uint8_t, 12>;
using StunBindingRequest = std::array<std::uint8_t, stun_header_size>;

StunTransactionId new_stun_transaction_id();

StunBindingRequest stun_binding_request(const StunTransactionId& transaction_id);

// The first MAPPED-ADDRESS or XOR-MAPPED-ADDRESS of a Binding Success Response to `transaction_id`.
// Throws Error: "invalid STUN binding response", "truncated STUN binding response", "truncated STUN
// attribute", "unsupported STUN address family", "STUN response did not contain a mapped address".
UdpEndpoint parse_stun_address(ByteView response, const StunTransactionId& transaction_id);

}  // namespace kestrion

#pragma once
// The 53-byte direct-link probe packet: "KTP1", a kind, a 16-byte nonce and a BLAKE3 keyed tag over the
// first 21 bytes, keyed with the session token.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "direct/p2p_token.hpp"
#include "protocol/core/bytes.hpp"

namespace kestrion {

inline constexpr std::size_t p2p_packet_size = 53;
inline constexpr std::size_t p2p_nonce_size = 16;
using P2pPacket = std::array<std::uint8_t, p2p_packet_size>;
using P2pNonce = std::array<std::uint8_t, p2p_nonce_size>;

enum class P2pPacketKind : std::uint8_t { probe = 1, reply = 2 };

// Why a datagram is not a packet of the expected kind for this token.
enum class P2pPacketError { invalid, unauthenticated };

// "invalid P2P connectivity packet", "unauthenticated P2P connectivity packet".
std::string_view describe(P2pPacketError error);

P2pNonce new_p2p_nonce();

P2pPacket p2p_packet(P2pPacketKind kind, const P2pNonce& nonce, const P2pSessionToken& token);

// The nonce of a valid packet. Does not throw: the probe loops drop foreign datagrams, which anyone
// can send, at no more cost than the check itself.
std::variant<P2pNonce, P2pPacketError> parse_p2p_packet(ByteView datagram, P2pPacketKind expected,
                                                        const P2pSessionToken& token);

}  // namespace kestrion

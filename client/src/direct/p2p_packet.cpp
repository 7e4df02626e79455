/*
 * Builds and checks the fixed-size packets of the direct-link probe. Sender and receiver go
 * through the same keyed hash, so a packet passes only under the token it was made with. The
 * module keeps no record of nonces: matching a reply to its probe is the caller's part.
 */
#include "direct/p2p_packet.hpp"

#include <algorithm>

#include <sodium.h>

#include "protocol/core/blake3.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

constexpr std::array<std::uint8_t, 4> magic = {'K', 'T', 'P', '1'};
constexpr std::size_t kind_offset = 4;
constexpr std::size_t nonce_offset = 5;
// The tag starts at 5 + 16 = 21, which leaves 53 - 21 = 32 bytes for it. The assertion stops the
// build if a changed size breaks that sum.
constexpr std::size_t tag_offset = nonce_offset + p2p_nonce_size;  // the tag covers everything before it
constexpr std::size_t tag_size = p2p_packet_size - tag_offset;
static_assert(tag_size == 32);

// Needs at least 21 bytes. The kind is among them, so a probe cannot be relabelled as a reply
// without the token.
Blake3Digest packet_tag(ByteView packet, const P2pSessionToken& token) {
    return blake3_keyed_hash(token.span(), packet.first(tag_offset));
}

}  // namespace

std::string_view describe(P2pPacketError error) {
    switch (error) {
        case P2pPacketError::invalid:
            return "invalid P2P connectivity packet";
        case P2pPacketError::unauthenticated:
            return "unauthenticated P2P connectivity packet";
    }
    // Reached only by a value outside the enumeration.
    return "invalid P2P connectivity packet";
}

P2pNonce new_p2p_nonce() {
    ensure_sodium();
    P2pNonce nonce;
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

P2pPacket p2p_packet(P2pPacketKind kind, const P2pNonce& nonce, const P2pSessionToken& token) {
    P2pPacket packet{};
    std::copy(magic.begin(), magic.end(), packet.begin());
    packet[kind_offset] = static_cast<std::uint8_t>(kind);
    std::copy(nonce.begin(), nonce.end(), packet.begin() + nonce_offset);
    // Computed after magic, kind and nonce are in place, because it covers them.
    const Blake3Digest tag = packet_tag(packet, token);
    std::copy(tag.begin(), tag.end(), packet.begin() + tag_offset);
    return packet;
}

std::variant<P2pNonce, P2pPacketError> parse_p2p_packet(ByteView datagram, P2pPacketKind expected,
                                                        const P2pSessionToken& token) {
    // The size is tested first, as the reads after it rely on all 53 bytes. A mismatch here costs
    // no hash.
    if (datagram.size() != p2p_packet_size || !std::equal(magic.begin(), magic.end(), datagram.begin()) ||
        datagram[kind_offset] != static_cast<std::uint8_t>(expected)) {
        return P2pPacketError::invalid;
    }
    ensure_sodium();
    const Blake3Digest tag = packet_tag(datagram, token);
    // Constant time, so that timing does not reveal how much of a forged tag was right.
    if (sodium_memcmp(tag.data(), datagram.data() + tag_offset, tag_size) != 0) {
        return P2pPacketError::unauthenticated;
    }
    P2pNonce nonce;
    std::copy_n(datagram.begin() + nonce_offset, p2p_nonce_size, nonce.begin());
    return nonce;
}

}  // namespace kestrion

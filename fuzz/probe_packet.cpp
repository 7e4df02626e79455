// Direct-link probe packets. Must never crash or throw; a packet that passes must be the genuine one
// for its kind and token, byte for byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "direct/p2p_packet.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/packet_mutation.hpp"

namespace {

using namespace kestrion;

const P2pSessionToken& session_token() {
    static const P2pSessionToken token(std::array<std::uint8_t, p2p_token_size>{0x70, 0x72, 0x6f, 0x62, 0x65});
    return token;
}

const Bytes& genuine_probe() {
    static const Bytes packet = [] {
        const P2pNonce nonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const P2pPacket bytes = p2p_packet(P2pPacketKind::probe, nonce, session_token());
        return Bytes(bytes.begin(), bytes.end());
    }();
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes datagram = fuzz::datagram_from(data, size, genuine_probe());
    for (const auto kind : {P2pPacketKind::probe, P2pPacketKind::reply}) {
        const auto parsed = parse_p2p_packet(datagram, kind, session_token());
        if (std::holds_alternative<P2pNonce>(parsed)) {
            fuzz::check(kind == P2pPacketKind::probe && fuzz::same_bytes(datagram, genuine_probe()),
                        "only the genuine packet of the expected kind passes");
        }
    }
    return 0;
}

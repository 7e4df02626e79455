// Direct media packets as the viewer opens them. Must never crash or leak; a packet that opens must be
// the genuine one byte for byte, carry the sealed chunk, and open only once.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/link_keys.hpp"
#include "fuzz/packet_mutation.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"

namespace {

using namespace kestrion;

const Bytes sealed_chunk{0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xb0, 0x0d};

const Bytes& genuine_packet() {
    static const Bytes packet = [] {
        MediaEncryptor encryptor(fuzz::link_key());
        return *encryptor.encrypt(fuzz::link_request_id(), fuzz::initiator_identity().public_key(), sealed_chunk);
    }();
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes datagram = fuzz::datagram_from(data, size, genuine_packet());
    // One decryptor for the whole run (its replay table is large to build), replaced once a packet
    // opens so the genuine packet can open again on a later input.
    static std::optional<MediaDecryptor> decryptor;
    if (!decryptor) {
        decryptor.emplace(fuzz::link_key());
    }
    const auto sender = fuzz::initiator_identity().public_key();
    const auto opened = decryptor->decrypt(fuzz::link_request_id(), sender, datagram);
    if (opened) {
        fuzz::check(fuzz::same_bytes(datagram, genuine_packet()), "only the genuine packet opens");
        fuzz::check(fuzz::same_bytes(opened->data, sealed_chunk), "the opened chunk is the sealed one");
        fuzz::check(!decryptor->decrypt(fuzz::link_request_id(), sender, datagram), "a packet opens only once");
        decryptor.reset();
    }
    return 0;
}

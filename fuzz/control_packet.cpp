// Control packets as the host opens them. Must never crash or leak; a packet that opens must be the
// genuine one byte for byte, decode to the event that was sealed, and open only once.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/link_keys.hpp"
#include "fuzz/packet_mutation.hpp"
#include "protocol/remote_input/event_text.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"

namespace {

using namespace kestrion;

const remote_input::InputEvent& sealed_event() {
    static const remote_input::InputEvent event = remote_input::parse_input_event("move:-12:40");
    return event;
}

const Bytes& genuine_packet() {
    static const Bytes packet = [] {
        ControlEncryptor encryptor(fuzz::link_key());
        return *encryptor.encrypt(fuzz::link_request_id(), fuzz::initiator_identity().public_key(), sealed_event());
    }();
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes datagram = fuzz::datagram_from(data, size, genuine_packet());
    // One decryptor for the whole run (its replay table is large to build), replaced once a packet
    // opens so the genuine packet can open again on a later input.
    static std::optional<ControlDecryptor> decryptor;
    if (!decryptor) {
        decryptor.emplace(fuzz::link_key());
    }
    const auto sender = fuzz::initiator_identity().public_key();
    const auto opened = decryptor->decrypt(fuzz::link_request_id(), sender, datagram);
    if (opened) {
        fuzz::check(fuzz::same_bytes(datagram, genuine_packet()), "only the genuine packet opens");
        fuzz::check(opened->event == sealed_event(), "the opened event is the sealed one");
        fuzz::check(!decryptor->decrypt(fuzz::link_request_id(), sender, datagram), "a packet opens only once");
        decryptor.reset();
    }
    return 0;
}

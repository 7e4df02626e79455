// Voice packets as a receiver opens them. Must never crash or leak; a packet that opens must be the
// genuine one byte for byte (no tampered or truncated copy authenticates), and it opens only once.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/packet_mutation.hpp"
#include "protocol/voice_crypto/voice_packet.hpp"

namespace {

using namespace kestrion;

void counting_random(std::span<std::uint8_t> bytes) {
    static std::uint8_t next = 0;
    for (auto& byte : bytes) {
        byte = next++;
    }
}

const VoiceKey& channel_key() {
    static const VoiceKey key = VoiceKey::generate(counting_random);
    return key;
}

const PublicKey sender{0x3b, 0x6a, 0x27, 0xbc, 0xce, 0xb6, 0xa4, 0x2d, 0x62, 0xa3, 0xa8, 0xd0, 0x2a, 0x6f, 0x0d, 0x73,
                       0x65, 0x32, 0x15, 0x77, 0x1d, 0xe2, 0x43, 0xa6, 0x3a, 0xc0, 0x48, 0xa1, 0x8b, 0x59, 0xda, 0x29};

const Bytes& genuine_packet() {
    static const Bytes packet = [] {
        VoiceEncryptor encryptor(channel_key(), counting_random);
        const std::array<std::uint8_t, 3> opus_frame{0xf8, 0xff, 0xfe};
        return *encryptor.encrypt(sender, opus_frame);
    }();
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes datagram = fuzz::datagram_from(data, size, genuine_packet());
    VoiceDecryptor decryptor(channel_key());
    const auto opened = decryptor.decrypt_with_sequence(sender, datagram);
    if (opened) {
        fuzz::check(fuzz::same_bytes(datagram, genuine_packet()), "only the genuine packet opens");
        fuzz::check(!decryptor.decrypt(sender, datagram), "a packet opens only once");
    }
    return 0;
}

// The Envelope reader and the opening of a received signal. Must never crash, leak or throw anything
// but a refusal; an envelope that reads must write back to the same record; a sealed signal changed in
// any byte of its payload must never open.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/signal_payload.hpp"
#include "fuzz/fuzz_check.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/records/signal_records.hpp"
#include "protocol/signal_crypto/signal_crypto.hpp"

namespace {

using namespace kestrion;

const SigningKey& recipient() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{7, 7, 7});
    return key;
}

const Uuid& server_id() {
    static const Uuid id = *Uuid::parse("5a1e0000-0000-4000-8000-000000000001");
    return id;
}

// One genuine sealed signal, the reference every mutation is measured against.
const protocol::Signal& genuine_signal() {
    static const protocol::Signal signal = [] {
        protocol::Signal sealed;
        sealed.id = *Uuid::parse("5a1e0000-0000-4000-8000-000000000002");
        sealed.server_id = server_id();
        sealed.sender_key = recipient().public_key_text();
        sealed.kind = "offer";
        sealed.payload = api::encrypt_signal(recipient().public_key_text(), server_id(), protocol::SignalKind::offer,
                                             as_bytes("{\"sdp\":\"v=0\"}"));
        return sealed;
    }();
    return signal;
}

void read_envelope(std::string_view text) {
    fuzz::refusals_allowed([&] {
        const auto envelope = json::from_json_text<signal_crypto::Envelope>(text);
        const auto again = json::from_json_text<signal_crypto::Envelope>(json::to_compact_json(envelope));
        fuzz::check(again == envelope, "an accepted envelope reads back equal");
        std::array<std::uint8_t, signal_crypto::server_id_length> id{};
        (void)signal_crypto::open(recipient(), id, "offer", envelope);
    });
}

void open_payload(std::string_view payload) {
    protocol::Signal signal = genuine_signal();
    const bool unchanged = payload == signal.payload;
    signal.payload = std::string(payload);
    fuzz::refusals_allowed([&] {
        (void)api::decrypt_signal(recipient(), std::move(signal));
        fuzz::check(unchanged, "a changed sealed payload never opens");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto rest = fuzz::text_of(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: read_envelope(rest); break;
        // The input as the whole payload text, prefix and base64 included.
        case 1: open_payload(rest); break;
        // The input XORed over the genuine payload's characters: near misses the fuzzer would rarely build.
        default: {
            std::string payload = genuine_signal().payload;
            for (std::size_t i = 0; i < rest.size() && i < payload.size(); ++i) {
                payload[i] = static_cast<char>(payload[i] ^ rest[i]);
            }
            open_payload(payload);
        }
    }
    return 0;
}

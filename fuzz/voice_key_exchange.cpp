// Voice key requests and key envelopes as they arrive inside opened signals. Must never crash, leak or
// throw anything but a refusal; a record that reads must write back equal; a request or an envelope
// changed in any field must never be answered or opened.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "protocol/voice_crypto/voice_key_json.hpp"

namespace {

using namespace kestrion;

// Repeats the same bytes on every call, so each input's request_key rebuilds the same pending request.
void repeating_random(std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low eight bits, so values wrap after 0xff: 32 bytes run from 0x5c to
        // 0x7b, and index 164 would give 0x00.
        bytes[i] = static_cast<std::uint8_t>(0x5c + i);
    }
}

constexpr std::uint64_t epoch = 3;

const SigningKey& requester() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{0x0e});
    return key;
}

const SigningKey& distributor() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{0x0d});
    return key;
}

const Uuid& channel() {
    static const Uuid id = *Uuid::parse("c4a77e10-0000-4000-8000-000000000003");
    return id;
}

// Returned by value because open_key consumes the pending half, so each envelope tried needs one
// of its own.
NewVoiceKeyRequest fresh_request() { return request_key(requester(), channel(), epoch, repeating_random); }

const VoiceKeyRequest& genuine_request() {
    static const VoiceKeyRequest request = fresh_request().request;
    return request;
}

const VoiceKeyEnvelope& genuine_envelope() {
    // The parties, channel and epoch must be the ones receive_request and receive_envelope pass;
    // otherwise the genuine records would be refused too and the checks there would never run.
    static const VoiceKeyEnvelope envelope = *seal_key(distributor(), requester().public_key(), channel(), epoch,
                                                       genuine_request(), VoiceKey::generate(repeating_random),
                                                       repeating_random);
    return envelope;
}

template <typename Record>
std::optional<Record> read_back_equal(std::string_view text) {
    // Stays empty when the text is refused, which is how callers tell a refusal from a record.
    std::optional<Record> record;
    fuzz::refusals_allowed([&] {
        record = json::from_json_text<Record>(text);
        fuzz::check(json::from_json_text<Record>(json::to_compact_json(*record)) == *record,
                    "an accepted record reads back equal");
    });
    return record;
}

void receive_request(std::string_view text) {
    const auto request = read_back_equal<VoiceKeyRequest>(text);
    if (!request) {
        return;
    }
    const auto sealed = seal_key(distributor(), requester().public_key(), channel(), epoch, *request,
                                 VoiceKey::generate(repeating_random), repeating_random);
    if (sealed) {
        // Compares parsed records rather than text, so the same request with different JSON
        // spacing still counts as genuine.
        fuzz::check(*request == genuine_request(), "only the genuine request is answered");
    }
}

void receive_envelope(std::string_view text) {
    const auto envelope = read_back_equal<VoiceKeyEnvelope>(text);
    if (!envelope) {
        return;
    }
    // The rebuilt pending request matches the one genuine_envelope was sealed for, because both
    // come from the same repeated bytes.
    const auto opened = open_key(std::move(fresh_request().pending), distributor().public_key(), *envelope);
    if (opened) {
        fuzz::check(*envelope == genuine_envelope(), "only the genuine envelope opens");
    }
}

template <typename Record>
std::string masked(const Record& genuine, std::string_view mask) {
    std::string text = json::to_compact_json(genuine);
    // A zero mask byte keeps its character and 0x01 turns '{' into 'z'. A short mask leaves the
    // tail as it was and a long one is cut off, so the length never changes.
    for (std::size_t i = 0; i < mask.size() && i < text.size(); ++i) {
        text[i] = static_cast<char>(text[i] ^ mask[i]);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto rest = fuzz::text_of(data + 1, size - 1);
    // The first byte picks the route and the rest is its input: 6 % 4 = 2, for example, masks the
    // genuine request.
    switch (data[0] % 4) {
        case 0: receive_request(rest); break;
        case 1: receive_envelope(rest); break;
        case 2: receive_request(masked(genuine_request(), rest)); break;
        default: receive_envelope(masked(genuine_envelope(), rest));
    }
    return 0;
}

/*
 * Converts signal payloads between plaintext and the sealed text form. encrypt_signal seals,
 * serialises to JSON, encodes as base64url and adds the prefix; decrypt_signal undoes these steps
 * in reverse and checks that the result is text. Both pass the server id and kind to the cipher
 * along with the data.
 */
#include "api/signal_payload.hpp"

#include <fmt/format.h>

#include "api/public_key.hpp"
#include "api/utf8.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/signal_crypto/signal_crypto.hpp"

namespace kestrion::api {

std::string encrypt_signal(std::string_view recipient_key, const Uuid& server_id, protocol::SignalKind kind,
                           ByteView plaintext) {
    const PublicKey recipient = parse_public_key(recipient_key);
    auto envelope = signal_crypto::seal(recipient, server_id.bytes, protocol::signal_kind_word(kind), plaintext);
    if (!envelope) {
        throw Error(fmt::format("cannot encrypt signal: {}", signal_crypto::error_name(envelope.error())));
    }
    const std::string json = json::to_compact_json(*envelope);
    return fmt::format("{}{}", sealed_payload_prefix, base64url_encode(as_bytes(json)));
}

protocol::Signal decrypt_signal(const SigningKey& identity, protocol::Signal signal) {
    // A view into signal.payload, so that field must stay untouched until the decoding below is
    // done.
    const std::string_view payload = signal.payload;
    if (!payload.starts_with(sealed_payload_prefix)) throw Error("refusing unencrypted signalling payload");

    Bytes envelope_json;
    try {
        envelope_json = base64url_decode(payload.substr(sealed_payload_prefix.size()));
    } catch (...) {
        throw_with_context("invalid signal envelope");
    }
    // Stands outside the try block so that a JSON error is not wrapped as an invalid envelope.
    const auto envelope = json::from_json_bytes<signal_crypto::Envelope>(envelope_json);

    auto plaintext = signal_crypto::open(identity, signal.server_id.bytes, signal.kind, envelope);
    if (!plaintext) {
        throw Error(fmt::format("cannot decrypt signal {}: {}", signal.id.to_string(),
                                signal_crypto::error_name(plaintext.error())));
    }
    if (!is_valid_utf8(*plaintext)) {
        // Thrown and caught on the spot because throw_with_context needs an exception in flight to
        // attach as the cause.
        try {
            throw Error("the opened payload holds a byte sequence that is not valid UTF-8");
        } catch (...) {
            throw_with_context("decrypted signal is not UTF-8");
        }
    }
    signal.payload.assign(as_text(*plaintext));
    return signal;
}

}  // namespace kestrion::api

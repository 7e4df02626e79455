#pragma once
// The text form of sealed signal payloads, as they travel in the `payload` field of the mailbox
// records: "enc-v1:" followed by the base64url of the envelope's compact JSON. The client never posts
// a payload that is not sealed, and refuses to read one.

#include <string>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/signal_records.hpp"

namespace kestrion::api {

inline constexpr std::string_view sealed_payload_prefix = "enc-v1:";

// Seals `plaintext` for the member named by `recipient_key` (public-key text) in this server's mailbox
// under `kind`. Errors: those of parse_public_key, then "cannot encrypt signal: <variant>".
std::string encrypt_signal(std::string_view recipient_key, const Uuid& server_id, protocol::SignalKind kind,
                           ByteView plaintext);

// Opens a received signal with the installation identity, binding its `server_id` and its `kind` exactly
// as delivered; returns it with `payload` replaced by the opened text, every other field unchanged.
// Errors, in the order they are checked: "refusing unencrypted signalling payload", "invalid signal
// envelope" (decoder's error as cause), the JSON reader's error unchanged, "cannot decrypt signal
// <id>: <variant>", "decrypted signal is not UTF-8" (with a cause).
protocol::Signal decrypt_signal(const SigningKey& identity, protocol::Signal signal);

}  // namespace kestrion::api

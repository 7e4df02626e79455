#pragma once
// The server's signal mailbox: small sealed messages between members.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::protocol {

// The kinds of relayed signal, in their fixed order; each is written as its word.
enum class SignalKind {
    offer,
    answer,
    ice_candidate,
    voice_key_request,
    voice_key_envelope,
    remote_access_request,
    remote_access_response,
    session_ended,
};
constexpr auto json_enum(const SignalKind*) {
    return json::enum_words("SignalKind", "offer", "answer", "ice_candidate", "voice_key_request",
                            "voice_key_envelope", "remote_access_request", "remote_access_response",
                            "session_ended");
}

// The word of a kind: what is sent, and what sealing binds into the payload.
constexpr std::string_view signal_kind_word(SignalKind kind) { return json::enum_word(kind); }

// `payload` is always a sealed text ("enc-v1:...").
struct SendSignal {
    std::string recipient_key;
    SignalKind kind = SignalKind::offer;
    std::string payload;
};
constexpr auto json_record(const SendSignal*) {
    return json::record("SendSignal", json::field("recipient_key", &SendSignal::recipient_key),
                        json::field("kind", &SendSignal::kind), json::field("payload", &SendSignal::payload));
}

// `kind` is free text as the server relays it: receivers compare it exactly with the words of SignalKind.
// `payload` is the sealed text as received, or the opened text once a receiver has opened it.
struct Signal {
    Uuid id;
    Uuid server_id;
    std::string sender_key;
    std::string kind;
    std::string payload;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
};
constexpr auto json_record(const Signal*) {
    return json::record("Signal", json::field("id", &Signal::id), json::field("server_id", &Signal::server_id),
                        json::field("sender_key", &Signal::sender_key), json::field("kind", &Signal::kind),
                        json::field("payload", &Signal::payload), json::field("created_at", &Signal::created_at),
                        json::field("expires_at", &Signal::expires_at));
}

}  // namespace kestrion::protocol

#pragma once
// The JSON form of the voice-key records, as they travel inside sealed signals: keys in declaration
// order, byte fields as arrays of numbers (never base64), the channel as hyphenated UUID text.
//
//     std::string text = json::to_compact_json(request);
//     auto envelope = json::from_json_text<VoiceKeyEnvelope>(payload);   // throws json::ReadError

#include "protocol/json/record.hpp"
#include "protocol/voice_crypto/voice_key_exchange.hpp"

namespace kestrion {

constexpr auto json_record(const VoiceKeyRequest*) {
    return json::record("VoiceKeyRequest", json::field("version", &VoiceKeyRequest::version),
                        json::field("channel_id", &VoiceKeyRequest::channel_id),
                        json::field("epoch", &VoiceKeyRequest::epoch),
                        json::field("recipient_identity", &VoiceKeyRequest::recipient_identity),
                        json::field("exchange_key", &VoiceKeyRequest::exchange_key),
                        json::field("signature", &VoiceKeyRequest::signature));
}

constexpr auto json_record(const VoiceKeyEnvelope*) {
    return json::record("VoiceKeyEnvelope", json::field("version", &VoiceKeyEnvelope::version),
                        json::field("channel_id", &VoiceKeyEnvelope::channel_id),
                        json::field("epoch", &VoiceKeyEnvelope::epoch),
                        json::field("sender_identity", &VoiceKeyEnvelope::sender_identity),
                        json::field("recipient_identity", &VoiceKeyEnvelope::recipient_identity),
                        json::field("ephemeral_key", &VoiceKeyEnvelope::ephemeral_key),
                        json::field("nonce", &VoiceKeyEnvelope::nonce),
                        json::field("ciphertext", &VoiceKeyEnvelope::ciphertext),
                        json::field("signature", &VoiceKeyEnvelope::signature));
}

}  // namespace kestrion

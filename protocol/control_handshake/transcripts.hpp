#pragma once
// What each side signs. The offer transcript (105 bytes) binds the request, the initiator and its
// ephemeral key; the answer transcript (170 bytes) binds all of that plus the responder and its
// ephemeral key, and its SHA-256 salts the link key, so both sides derive from the same exchange.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/core/uuid.hpp"

namespace kestrion::control_handshake {

inline constexpr std::string_view offer_label = "kestrion-control-offer-v1";
inline constexpr std::string_view answer_label = "kestrion-control-answer-v1";
inline constexpr std::string_view key_label = "kestrion-control-key-v1";

using Key32 = std::array<std::uint8_t, 32>;

inline constexpr std::size_t offer_transcript_length = 105;
inline constexpr std::size_t answer_transcript_length = 170;
using OfferTranscript = std::array<std::uint8_t, offer_transcript_length>;
using AnswerTranscript = std::array<std::uint8_t, answer_transcript_length>;

OfferTranscript offer_transcript(const Uuid& request_id, const Key32& initiator_identity,
                                 const Key32& offer_ephemeral_key);

AnswerTranscript answer_transcript(const Uuid& request_id, const Key32& initiator_identity,
                                   const Key32& offer_ephemeral_key, const Key32& responder_identity,
                                   const Key32& answer_ephemeral_key);

}  // namespace kestrion::control_handshake

#pragma once
// Fixed link parameters for the direct-link targets: a findings file then replays the same way anywhere.
#include <array>
#include <cstdint>

#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"

namespace kestrion::fuzz {

inline ControlKey link_key() {
    constexpr std::array<std::uint8_t, control_key_length> bytes{0x4b, 0x45, 0x59, 0x01, 0x02, 0x03};
    return ControlKey(SecretArray<control_key_length>(bytes));
}

inline const Uuid& link_request_id() {
    static const Uuid id = *Uuid::parse("c0de0000-0000-4000-8000-00000000000a");
    return id;
}

inline const SigningKey& initiator_identity() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{1});
    return key;
}

inline const SigningKey& responder_identity() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{2});
    return key;
}

}  // namespace kestrion::fuzz

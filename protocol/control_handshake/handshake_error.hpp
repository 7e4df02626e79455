/*
 * Names the reasons a handshake step can be refused and maps each to fixed text, also at compile
 * time.
 */
#pragma once
// Why a handshake message was refused. The name is the only text.

#include <cstdint>
#include <string_view>

namespace kestrion::control_handshake {

enum class HandshakeError : std::uint8_t {
    UnsupportedVersion,
    WrongRequest,
    WrongPeer,
    InvalidIdentity,
    InvalidSignature,
    WeakSharedSecret,
    KeyDerivation,
};

constexpr std::string_view handshake_error_name(HandshakeError error) {
    switch (error) {
        case HandshakeError::UnsupportedVersion: return "UnsupportedVersion";
        case HandshakeError::WrongRequest: return "WrongRequest";
        case HandshakeError::WrongPeer: return "WrongPeer";
        case HandshakeError::InvalidIdentity: return "InvalidIdentity";
        case HandshakeError::InvalidSignature: return "InvalidSignature";
        case HandshakeError::WeakSharedSecret: return "WeakSharedSecret";
        case HandshakeError::KeyDerivation: return "KeyDerivation";
    }
    // Reached only by a value outside the enumerators, such as 7 cast to the type. With no default
    // case, compilers can warn when a new enumerator lacks a name.
    return "KeyDerivation";
}

}  // namespace kestrion::control_handshake

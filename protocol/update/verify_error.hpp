#pragma once
// Why a release manifest or package was refused. The values carry no text: the updater puts the
// variant name into its own message ("update signature rejected: InvalidSignature").

#include <cstdint>
#include <string_view>

namespace kestrion::update {

enum class VerifyError : std::uint8_t {
    InvalidManifest,    // a field breaks a rule of the signed form
    InvalidSignature,   // not 64 bytes, or Ed25519 verification failed
    SizeMismatch,       // the package is longer or shorter than the manifest says
    HashMismatch,       // the package's SHA-256 digest differs from the manifest's
};

std::string_view verify_error_name(VerifyError error) noexcept;

}  // namespace kestrion::update

/*
 * Turns a refusal into its enumerator's spelling, a view of a string literal, with a generic name
 * for values outside the enumeration.
 */
#include "protocol/update/verify_error.hpp"

namespace kestrion::update {

std::string_view verify_error_name(VerifyError error) noexcept {
    switch (error) {
        case VerifyError::InvalidManifest: return "InvalidManifest";
        case VerifyError::InvalidSignature: return "InvalidSignature";
        case VerifyError::SizeMismatch: return "SizeMismatch";
        case VerifyError::HashMismatch: return "HashMismatch";
    }
    return "VerifyError";
}

}  // namespace kestrion::update

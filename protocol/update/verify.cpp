#include "protocol/update/verify.hpp"

#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace kestrion::update {
namespace {

constexpr std::size_t ed25519_signature_bytes = 64;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// OpenSSL's Ed25519 is the plain RFC 8032 verification; libsodium's refuses small-order keys and
// commitments as well, which is a different acceptance rule than the release format's.
bool ed25519_verify(const PublisherKey& key, ByteView message, ByteView signature) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!public_key) return false;
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace

Expected<void, VerifyError> verify_manifest(const Manifest& manifest, ByteView signature, const PublisherKey& key) {
    if (signature.size() != ed25519_signature_bytes) return VerifyError::InvalidSignature;
    const std::optional<Bytes> signed_bytes = manifest.signing_bytes();
    if (!signed_bytes) return VerifyError::InvalidManifest;
    if (!ed25519_verify(key, *signed_bytes, signature)) return VerifyError::InvalidSignature;
    return {};
}

Expected<void, VerifyError> verify_package(const Manifest& manifest, ByteView package) {
    if (package.size() != manifest.size) return VerifyError::SizeMismatch;
    // OpenSSL's SHA-256 uses the processor's SHA extensions: several times libsodium's portable speed
    // on a package of tens of megabytes.
    Sha256Digest digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(package.data(), package.size(), digest.data(), &digest_length, EVP_sha256(), nullptr) != 1 ||
        digest_length != digest.size()) {
        return VerifyError::HashMismatch;
    }
    if (CRYPTO_memcmp(digest.data(), manifest.sha256.data(), digest.size()) != 0) return VerifyError::HashMismatch;
    return {};
}

}  // namespace kestrion::update

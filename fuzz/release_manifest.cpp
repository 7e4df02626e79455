// The published release manifest, its signature check and the package check. Must never crash, leak,
// hang or throw anything but a refusal; a document that reads must write back to the same values; no
// manifest, signature or package other than the publisher's own may ever verify under its key.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/packet_mutation.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/json/record.hpp"
#include "protocol/update/verify.hpp"
#include "updater/signed_manifest.hpp"
#include "updater/version.hpp"

namespace {

using namespace kestrion;

const SigningKey& publisher() {
    static const SigningKey key = SigningKey::from_seed(std::array<std::uint8_t, 32>{9, 9, 9});
    return key;
}

const Bytes& genuine_package() {
    static const Bytes package = [] {
        const ByteView text = as_bytes("kestrion 1.4.2 release package");
        return Bytes(text.begin(), text.end());
    }();
    return package;
}

update::Sha256Digest sha256_of(ByteView bytes) {
    update::Sha256Digest digest{};
    unsigned int length = 0;
    fuzz::check(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1,
                "SHA-256 of the reference package");
    return digest;
}

// The one release the publisher signed; every input is measured against it.
struct Release {
    update::Manifest manifest;
    Signature signature{};
    Bytes signed_bytes;
    std::string document;
};

const Release& genuine() {
    static const Release release = [] {
        Release made;
        made.manifest.version = "1.4.2";
        made.manifest.target = "x86_64-unknown-linux-gnu";
        made.manifest.url = "https://releases.example/kestrion-1.4.2.tar.gz";
        made.manifest.size = genuine_package().size();
        made.manifest.sha256 = sha256_of(genuine_package());
        made.signed_bytes = *made.manifest.signing_bytes();
        made.signature = publisher().sign(made.signed_bytes);
        made.document = json::to_compact_json(
            updater::SignedManifest{made.manifest, base64_encode(ByteView(made.signature))});
        return made;
    }();
    return release;
}

bool same_manifest(const update::Manifest& a, const update::Manifest& b) {
    return a.version == b.version && a.target == b.target && a.url == b.url && a.size == b.size &&
           a.sha256 == b.sha256;
}

bool verifies(const update::Manifest& manifest, ByteView signature) {
    return static_cast<bool>(update::verify_manifest(manifest, signature, publisher().public_key()));
}

// Only the signed values count: unknown keys, key order and white space may differ freely.
void check_verified(const update::Manifest& manifest, ByteView signature) {
    fuzz::check(same_manifest(manifest, genuine().manifest), "only the signed manifest verifies");
    fuzz::check(std::ranges::equal(signature, genuine().signature), "only the publisher's signature verifies");
}

// The updater's path: the document, the signature's base64, the signature check, the version compare.
void read_document(std::string_view text) {
    fuzz::refusals_allowed([&] {
        const auto document = json::from_json_text<updater::SignedManifest>(text);
        const auto again = json::from_json_text<updater::SignedManifest>(json::to_compact_json(document));
        fuzz::check(same_manifest(again.manifest, document.manifest) && again.signature == document.signature,
                    "an accepted document reads back equal");
        (void)updater::is_newer(document.manifest.version, "1.0.0");
        const Bytes signature = base64_decode(document.signature);
        if (verifies(document.manifest, signature)) {
            check_verified(document.manifest, signature);
        }
    });
}

void xor_text(std::string& text, std::size_t& at, ByteView mask) {
    for (char& c : text) {
        if (at >= mask.size()) return;
        c = static_cast<char>(c ^ mask[at++]);
    }
}

// The mask XORed straight over the values, bypassing the reader: signature first, then digest, size,
// version, target and url; what is left of the mask lengthens the url.
void change_values(ByteView mask) {
    update::Manifest manifest = genuine().manifest;
    Signature signature = genuine().signature;
    std::size_t at = 0;
    for (auto& byte : signature) {
        if (at < mask.size()) byte ^= mask[at++];
    }
    for (auto& byte : manifest.sha256) {
        if (at < mask.size()) byte ^= mask[at++];
    }
    for (int shift = 0; shift < 64 && at < mask.size(); shift += 8) {
        manifest.size ^= static_cast<std::uint64_t>(mask[at++]) << shift;
    }
    xor_text(manifest.version, at, mask);
    xor_text(manifest.target, at, mask);
    xor_text(manifest.url, at, mask);
    for (; at < mask.size(); ++at) manifest.url.push_back(static_cast<char>(mask[at]));

    const bool unchanged = same_manifest(manifest, genuine().manifest) && signature == genuine().signature;
    fuzz::check(verifies(manifest, signature) == unchanged, "a manifest verifies exactly when nothing changed");
}

void check_package(const std::uint8_t* data, std::size_t size) {
    const Bytes package = fuzz::datagram_from(data, size, genuine_package());
    const bool accepted = static_cast<bool>(update::verify_package(genuine().manifest, package));
    fuzz::check(accepted == fuzz::same_bytes(package, genuine_package()),
                "a package passes exactly when it is the released one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool genuine_verifies = verifies(genuine().manifest, genuine().signature);
    fuzz::check(genuine_verifies, "the publisher's own manifest verifies");
    if (size == 0) {
        return 0;
    }
    const std::uint8_t* rest = data + 1;
    const std::size_t rest_size = size - 1;
    switch (data[0] % 4) {
        case 0: read_document(fuzz::text_of(rest, rest_size)); break;
        // The input XORed over the genuine document's characters: near misses of a real publication.
        case 1: {
            std::string document = genuine().document;
            std::size_t at = 0;
            xor_text(document, at, fuzz::bytes_of(rest, rest_size));
            document.append(fuzz::text_of(rest + std::min(at, rest_size), rest_size - std::min(at, rest_size)));
            read_document(document);
            break;
        }
        case 2: change_values(fuzz::bytes_of(rest, rest_size)); break;
        default: check_package(rest, rest_size);
    }
    return 0;
}

// The signed bytes and signatures of an independent publisher (Python, PyNaCl) against ours.
#include <gtest/gtest.h>

#include "protocol/core/base64.hpp"
#include "protocol/update/verify.hpp"
#include "release_fixture.hpp"

namespace kestrion::updater::testing {
namespace {

// Gives the digest 32 different bytes, from 255 at index 0 down to 255 - 31 * 3 = 162 at the end,
// so a swapped or dropped byte would change the signed bytes.
update::Manifest manifest_of(std::string version, std::string target, std::string url, std::uint64_t size) {
    update::Manifest manifest;
    manifest.version = std::move(version);
    manifest.target = std::move(target);
    manifest.url = std::move(url);
    manifest.size = size;
    for (std::size_t i = 0; i < manifest.sha256.size(); ++i) manifest.sha256[i] = static_cast<std::uint8_t>(255 - i * 3);
    return manifest;
}

TEST(PublisherCrossCheck, SignedBytesAndSignaturesAgree) {
    const PublisherKey key = PublisherKey::generate();
    const Bytes key_bytes = base64_decode(key.public_key);
    // The size is asserted first because std::copy below writes into a fixed array without
    // checking its bounds.
    ASSERT_EQ(key_bytes.size(), 32u);
    update::PublisherKey publisher{};
    std::copy(key_bytes.begin(), key_bytes.end(), publisher.begin());

    // The third manifest goes to the large end: a version of 1 + 27 + 4 = 32 bytes, a target of
    // 64, a URL of 8 + 2040 = 2048 and the largest 64-bit size. The fourth is the small end.
    const std::vector<update::Manifest> manifests = {
        manifest_of("0.4.12", "x86_64-unknown-linux-gnu", "https://example.org/kestrion", 7),
        manifest_of("v10.200.3000", "x86_64-pc-windows-gnu",
                    "https://github.example/o/r/releases/download/v10.200.3000/kestrion.exe", 123456789),
        manifest_of("v" + std::string(27, '9') + ".0.0", std::string(64, '_'), "https://" + std::string(2040, 'u'),
                    UINT64_MAX),
        manifest_of("0.0.0", "a", "https://", 1),
    };
    for (const auto& manifest : manifests) {
        const PublishedSignature published = publish(key, manifest);
        const auto ours = manifest.signing_bytes();
        ASSERT_TRUE(ours.has_value()) << manifest.version;
        // Comparing the bytes before verifying tells a difference in encoding from a difference in
        // the signature itself.
        EXPECT_EQ(*ours, published.signed_bytes) << manifest.version;
        const Bytes signature = base64_decode(published.signature);
        EXPECT_TRUE(update::verify_manifest(manifest, signature, publisher)) << manifest.version;
    }
}

}  // namespace
}  // namespace kestrion::updater::testing

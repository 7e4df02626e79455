// The signature and package checks and the order in which they report.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/core/signing_key.hpp"
#include "protocol/update/verify.hpp"

namespace kestrion::update {
namespace {

// Turns success into nullopt, so one EXPECT_EQ can check both outcomes and a failure also shows
// which error came back.
std::optional<VerifyError> error_of(const Expected<void, VerifyError>& result) {
    if (result) return std::nullopt;
    return result.error();
}

// A manifest that passes the signing rules. Its size and digest belong to the three bytes "abc",
// which the package tests below rely on, so changing either field breaks them.
Manifest release() {
    Manifest manifest;
    manifest.version = "0.4.12";
    manifest.target = "x86_64-unknown-linux-gnu";
    manifest.url = "https://example.org/kestrion";
    manifest.size = 3;
    manifest.sha256 = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                       0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    return manifest;
}

// Signs and verifies with one publisher key. The test framework builds a new fixture for each
// test, so the key differs between tests and no expected signature bytes can be written down.
class ManifestSignature : public ::testing::Test {
protected:
    SigningKey publisher = SigningKey::generate();

    Bytes sign(const Manifest& manifest) const {
        // signing_bytes is dereferenced without a check, so only pass manifests for which it
        // yields a value. The test with a broken manifest uses filler signatures instead of
        // calling this.
        const auto signature = publisher.sign(*manifest.signing_bytes());
        return Bytes(signature.begin(), signature.end());
    }
    Expected<void, VerifyError> verify(const Manifest& manifest, const Bytes& signature) const {
        return verify_manifest(manifest, signature, publisher.public_key());
    }
};

TEST_F(ManifestSignature, AcceptsTheSignatureOverTheSignedBytes) {
    const Manifest manifest = release();
    EXPECT_EQ(error_of(verify(manifest, sign(manifest))), std::nullopt);
}

TEST_F(ManifestSignature, TestsTheSignatureLengthBeforeTheManifest) {
    Manifest broken = release();
    // A size of 0 makes the manifest invalid, so each call below has two things wrong and the
    // reported error shows which check ran first.
    broken.size = 0;
    for (const std::size_t length : {0u, 63u, 65u}) {
        EXPECT_EQ(error_of(verify(broken, Bytes(length, 1))), VerifyError::InvalidSignature) << length << " bytes";
    }
    // With 64 bytes the length passes. The filler is no real signature either, so InvalidManifest
    // shows that the manifest rules are applied before the signature is verified.
    EXPECT_EQ(error_of(verify(broken, Bytes(64, 1))), VerifyError::InvalidManifest);
}

TEST_F(ManifestSignature, RefusesAnyChangedValue) {
    const Manifest original = release();
    const Bytes signature = sign(original);
    // Each change leaves a manifest that still meets the rules. Otherwise the result would be
    // InvalidManifest and would say nothing about whether the signature covers that field.
    const std::vector<std::pair<const char*, std::function<void(Manifest&)>>> changes = {
        {"v added", [](Manifest& m) { m.version = "v" + m.version; }},
        {"version", [](Manifest& m) { m.version = "0.4.13"; }},
        {"target", [](Manifest& m) { m.target = "x86_64-pc-windows-gnu"; }},
        {"url", [](Manifest& m) { m.url += "x"; }},
        {"size", [](Manifest& m) { m.size += 1; }},
        {"digest", [](Manifest& m) { m.sha256[31] ^= 1; }},
    };
    for (const auto& [name, change] : changes) {
        Manifest changed = original;
        change(changed);
        EXPECT_EQ(error_of(verify(changed, signature)), VerifyError::InvalidSignature) << name;
    }
    // The opposite direction: signed as "v0.4.12", then checked as "0.4.12". The prefix is part of
    // the signed bytes, although version comparison treats both texts as equal.
    Manifest without_v = original;
    without_v.version = "v0.4.12";
    const Bytes signed_with_v = sign(without_v);
    without_v.version = "0.4.12";
    EXPECT_EQ(error_of(verify(without_v, signed_with_v)), VerifyError::InvalidSignature) << "v removed";
}

TEST_F(ManifestSignature, RefusesAnotherKeyAndAnyChangedSignatureBit) {
    const Manifest manifest = release();
    Bytes signature = sign(manifest);
    const SigningKey other = SigningKey::generate();
    EXPECT_EQ(error_of(verify_manifest(manifest, signature, other.public_key())), VerifyError::InvalidSignature);
    // The first and last byte of each 32-byte half: 0 and 31 in the commitment, 32 and 63 in the
    // scalar.
    for (const std::size_t index : {0u, 31u, 32u, 63u}) {
        Bytes changed = signature;
        changed[index] ^= 0x04;
        EXPECT_EQ(error_of(verify(manifest, changed)), VerifyError::InvalidSignature) << "byte " << index;
    }
}

// S and S + L are the same scalar; only the reduced one is a valid encoding.
TEST_F(ManifestSignature, RefusesAScalarAtOrAboveTheGroupOrder) {
    static constexpr std::uint8_t group_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    const Manifest manifest = release();
    Bytes signature = sign(manifest);
    // Adds the order to the scalar half in place, lowest byte first. For example 0xff + 0xed gives
    // 0x1ec, which stores 0xec and carries 1 into the next byte.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + group_order[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // A reduced scalar plus the order stays below twice the order, which fits in 32 bytes. A carry
    // here would mean the sum was cut short and the case no longer tested S + L.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(error_of(verify(manifest, signature)), VerifyError::InvalidSignature);
}

// The plain RFC 8032 rule, not the strict one: with the neutral point as key, the neutral point as
// commitment and a zero scalar verify for any message. A build key is never such a point; the test
// pins down which acceptance rule is in force.
TEST(ManifestSignatureRule, IsThePlainOneThatDoesNotRefuseSmallOrderPoints) {
    // The neutral point has y = 1, stored lowest byte first, so its encoding is a 1 followed by
    // zeros. The same encoding fills the commitment half of the signature.
    PublisherKey neutral{};
    neutral[0] = 1;
    Bytes signature(64, 0);
    signature[0] = 1;
    EXPECT_EQ(error_of(verify_manifest(release(), signature, neutral)), std::nullopt);
}

TEST(PackageCheck, AcceptsTheExactBytesAndRefusesAnyOtherLengthOrContent) {
    // Inputs of two and four bytes differ in digest as well, yet report SizeMismatch, so the
    // length is compared before the hash. Only inputs of exactly three bytes can reach
    // HashMismatch.
    const Manifest manifest = release();
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(error_of(verify_package(manifest, abc)), std::nullopt);
    EXPECT_EQ(error_of(verify_package(manifest, Bytes{'a', 'b'})), VerifyError::SizeMismatch);
    EXPECT_EQ(error_of(verify_package(manifest, Bytes{'a', 'b', 'c', 'd'})), VerifyError::SizeMismatch);
    EXPECT_EQ(error_of(verify_package(manifest, Bytes{'a', 'b', 'b'})), VerifyError::HashMismatch);
    EXPECT_EQ(error_of(verify_package(manifest, Bytes{'a', 'b', 'c' ^ 0x80})), VerifyError::HashMismatch);
}

// A package check says nothing about the manifest's own rules: its caller verified the manifest.
TEST(PackageCheck, IgnoresTheManifestRules) {
    Manifest manifest = release();
    manifest.version = "not a version";
    manifest.url = "ftp://elsewhere";
    EXPECT_EQ(error_of(verify_package(manifest, Bytes{'a', 'b', 'c'})), std::nullopt);
}

TEST(VerifyErrorNames, AreTheVariantNames) {
    EXPECT_EQ(verify_error_name(VerifyError::InvalidManifest), "InvalidManifest");
    EXPECT_EQ(verify_error_name(VerifyError::InvalidSignature), "InvalidSignature");
    EXPECT_EQ(verify_error_name(VerifyError::SizeMismatch), "SizeMismatch");
    EXPECT_EQ(verify_error_name(VerifyError::HashMismatch), "HashMismatch");
}

}  // namespace
}  // namespace kestrion::update

// Which manifests have signed bytes at all, and the exact layout of those bytes.
#include <gtest/gtest.h>

#include <string>

#include "protocol/update/manifest.hpp"

namespace kestrion::update {
namespace {

// Checks Manifest::signing_bytes, which returns a value only when version, target, url and size
// all keep their rules. The rule tests start from this manifest, valid in each of those fields,
// and change a single one, so that field alone decides the result. The SignedBytes tests then
// compare the bytes themselves: their order, their length and the spelling of the version. A new
// rule on another field must be met here too, or the rows that expect a value will fail.
Manifest valid_manifest() {
    Manifest manifest;
    manifest.version = "1.2.3";
    manifest.target = "x86_64-pc-windows-gnu";
    manifest.url = "https://example.org/kestrion.exe";
    manifest.size = 1;
    return manifest;
}

// One row of a rule table. The name becomes part of the test's name, so within a table it must be
// unique and made of letters, digits and underscores.
struct FieldCase {
    const char* name;
    std::string value;
    bool valid;
};

// Each field has its own fixture class because GoogleTest ties a table to a fixture. That also
// lets all three tables use the prefix Table without clashing.
class VersionRule : public ::testing::TestWithParam<FieldCase> {};

// Looks only at whether there are signed bytes, not at what they hold; the value is printed on
// failure because some rows differ by one character.
TEST_P(VersionRule, DecidesWhetherTheManifestHasSignedBytes) {
    Manifest manifest = valid_manifest();
    manifest.version = GetParam().value;
    EXPECT_EQ(manifest.signing_bytes().has_value(), GetParam().valid) << "version \"" << GetParam().value << "\"";
}

// A valid version is three dot-separated numbers after an optional lower-case v, with no leading
// zero unless the part is just 0. The length counts the v: 1 + 27 + 4 is 32 bytes and passes, 29 +
// 4 is 33 and fails. The part of 25 digits is too big for a 64-bit integer and still passes, so
// parts must not be parsed into one.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionRule,
    ::testing::Values(FieldCase{"plain", "1.2.3", true}, FieldCase{"with_v", "v1.2.3", true},
                      FieldCase{"zeros", "0.0.0", true}, FieldCase{"long_parts", "v10.200.3000", true},
                      FieldCase{"two_parts", "1.2", false}, FieldCase{"four_parts", "1.2.3.4", false},
                      FieldCase{"leading_zero", "01.2.3", false}, FieldCase{"leading_zero_last", "1.2.07", false},
                      FieldCase{"double_zero", "1.00.3", false}, FieldCase{"trailing_dot", "1.2.", false},
                      FieldCase{"leading_dot", ".1.2.3", false}, FieldCase{"empty_middle", "1..3", false},
                      FieldCase{"upper_v", "V1.2.3", false}, FieldCase{"double_v", "vv1.2.3", false},
                      FieldCase{"lone_v", "v", false}, FieldCase{"empty", "", false},
                      FieldCase{"plus_sign", "+1.2.3", false}, FieldCase{"suffix", "1.2.3-beta", false},
                      FieldCase{"space", "1.2. 3", false},
                      // 32 bytes with the "v" is the longest valid version; 33 is too long however well formed.
                      FieldCase{"32_bytes", "v" + std::string(27, '1') + ".2.3", true},
                      FieldCase{"33_bytes", "v" + std::string(28, '1') + ".2.3", false},
                      FieldCase{"33_bytes_without_v", std::string(29, '1') + ".2.3", false},
                      FieldCase{"25_digit_part", std::string(25, '9') + ".0.0", true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class TargetRule : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TargetRule, DecidesWhetherTheManifestHasSignedBytes) {
    Manifest manifest = valid_manifest();
    manifest.target = GetParam().value;
    EXPECT_EQ(manifest.signing_bytes().has_value(), GetParam().valid) << "target \"" << GetParam().value << "\"";
}

// Allowed are 1 to 64 bytes of ASCII letters, digits, dash, dot and underscore. The slash, space,
// plus and non-ASCII rows each add one forbidden character to an otherwise plain name.
INSTANTIATE_TEST_SUITE_P(Table, TargetRule,
                         ::testing::Values(FieldCase{"windows", "x86_64-pc-windows-gnu", true},
                                           FieldCase{"every_kind", "aZ09-._", true},
                                           FieldCase{"64_bytes", std::string(64, 'a'), true},
                                           FieldCase{"empty", "", false},
                                           FieldCase{"65_bytes", std::string(65, 'a'), false},
                                           FieldCase{"slash", "x86_64/linux", false},
                                           FieldCase{"space", "x86 64", false},
                                           FieldCase{"plus", "x86+64", false},
                                           FieldCase{"non_ascii", "x86_64-\xc3\xa9", false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

class UrlRule : public ::testing::TestWithParam<FieldCase> {};

TEST_P(UrlRule, DecidesWhetherTheManifestHasSignedBytes) {
    Manifest manifest = valid_manifest();
    manifest.url = GetParam().value;
    EXPECT_EQ(manifest.signing_bytes().has_value(), GetParam().valid) << "url \"" << GetParam().value << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRule,
    ::testing::Values(FieldCase{"https", "https://example.org/a", true}, FieldCase{"scheme_only", "https://", true},
                      FieldCase{"2048_bytes", "https://" + std::string(2040, 'a'), true},
                      FieldCase{"2049_bytes", "https://" + std::string(2041, 'a'), false},
                      FieldCase{"http", "http://example.org/a", false},
                      FieldCase{"upper_case_scheme", "HTTPS://example.org/a", false},
                      FieldCase{"short", "https:/", false}, FieldCase{"empty", "", false},
                      FieldCase{"ftp", "ftp://example.org/a", false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The largest 64-bit value passes, so the size has no upper limit here.
TEST(SizeRule, ZeroHasNoSignedBytesAndAnyOtherSizeHas) {
    Manifest manifest = valid_manifest();
    manifest.size = 0;
    EXPECT_FALSE(manifest.signing_bytes().has_value());
    manifest.size = UINT64_MAX;
    EXPECT_TRUE(manifest.signing_bytes().has_value());
}

// The layout written out by hand from the format's table: label, then each text after its big-endian
// u32 length, the big-endian u64 size and the digest.
TEST(SignedBytes, FollowTheLayoutByteForByte) {
    Manifest manifest;
    manifest.version = "v0.4.12";
    manifest.target = "x86_64-unknown-linux-gnu";
    manifest.url = "https://h/p";
    // Eight different bytes, so a wrong byte order in the size cannot go unnoticed.
    manifest.size = 0x0102030405060708ull;
    for (std::size_t i = 0; i < manifest.sha256.size(); ++i) manifest.sha256[i] = static_cast<std::uint8_t>(0xa0 + i);

    std::string expected = "kestrion-update-manifest-v1";
    // The explicit length 4 is needed because the literal starts with zero bytes; without it the
    // string would end at the first one. The lengths are 7, 24 (0x18) and 11 (0x0b).
    expected += std::string("\0\0\0\x07", 4) + "v0.4.12";
    expected += std::string("\0\0\0\x18", 4) + "x86_64-unknown-linux-gnu";
    expected += std::string("\0\0\0\x0b", 4) + "https://h/p";
    expected += "\x01\x02\x03\x04\x05\x06\x07\x08";
    for (std::size_t i = 0; i < 32; ++i) expected.push_back(static_cast<char>(0xa0 + i));

    const auto bytes = manifest.signing_bytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    // The fixed part is 79 bytes: 27 for the label, 3 * 4 for the lengths, 8 for the size and 32
    // for the digest. The three texts bring the total to 121.
    EXPECT_EQ(bytes->size(), 79u + 7 + 24 + 11);
}

// With each text at its limit the sum is 79 + 32 + 64 + 2048 = 2223, the most that signing_bytes
// can return under these rules.
TEST(SignedBytes, AtTheLongestFieldsAre2223Bytes) {
    Manifest manifest;
    manifest.version = "v" + std::string(27, '1') + ".2.3";
    manifest.target = std::string(64, 't');
    manifest.url = "https://" + std::string(2040, 'u');
    manifest.size = 7;
    const auto bytes = manifest.signing_bytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 2223u);
}

// Both spellings are valid by the version table, so two real byte strings are compared. A
// signature over 1.2.3 therefore does not cover v1.2.3.
TEST(SignedBytes, KeepTheLeadingVSoBothSpellingsDiffer) {
    Manifest plain = valid_manifest();
    Manifest with_v = valid_manifest();
    with_v.version = "v" + plain.version;
    EXPECT_NE(plain.signing_bytes(), with_v.signing_bytes());
}

}  // namespace
}  // namespace kestrion::update

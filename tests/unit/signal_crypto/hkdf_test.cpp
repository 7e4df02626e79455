// HKDF-SHA256 against the RFC 5869 appendix A vectors and against OpenSSL's own HKDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocol/core/hkdf.hpp"
#include "support/batch_peer.hpp"

namespace kestrion {
namespace {

using testing::from_hex;
using testing::to_hex;

// One vector: inputs and expected results as hex text, with length the output size in bytes. prk
// is the result of the extract step, okm that of the whole derivation.
struct Rfc5869Case {
    const char* name;
    const char* ikm;
    const char* salt;
    const char* info;
    std::size_t length;
    const char* prk;
    const char* okm;
};

// RFC 5869 appendix A, test cases 1 to 3 (the SHA-256 ones).
const Rfc5869Case rfc5869_cases[] = {
    {"basic", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
     "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"long inputs",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
     "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
     "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
     "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
     "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     82, "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
     "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"empty salt and info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
     "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

TEST(HkdfSha256, Rfc5869Vectors) {
    for (const auto& test : rfc5869_cases) {
        SCOPED_TRACE(test.name);
        const Bytes ikm = from_hex(test.ikm), salt = from_hex(test.salt), info = from_hex(test.info);
        // The extract step is checked on its own first, so a mismatch shows which of the two
        // stages is wrong. Note the argument order: salt before input key, the reverse of the
        // struct.
        EXPECT_EQ(to_hex(hkdf_sha256_extract(salt, ikm).span()), test.prk);
        // The buffer's size is the requested length. 42 bytes need one full 32-byte block and 10
        // bytes of a second; 82 need two and 18 bytes of a third.
        Bytes okm(test.length);
        ASSERT_TRUE(hkdf_sha256(salt, ikm, info, okm));
        EXPECT_EQ(to_hex(okm), test.okm);
    }
}

// Runs the openssl command line tool and returns its output as plain lowercase hex. The arguments
// go into a shell command unquoted, so they must be hex only. If the tool cannot run, the result
// is empty, which fails the comparison since every length asked for is at least 1.
std::string openssl_hkdf(const std::string& ikm_hex, const std::string& salt_hex, const std::string& info_hex,
                         std::size_t length) {
    const std::string command = "openssl kdf -keylen " + std::to_string(length) +
                                " -kdfopt digest:SHA256 -kdfopt hexkey:" + ikm_hex + " -kdfopt hexsalt:" +
                                salt_hex + " -kdfopt hexinfo:" + info_hex + " HKDF 2>/dev/null";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    // Long output arrives over many turns: 8160 bytes printed as hex pairs with colons make 8160 *
    // 3 - 1 = 24,479 characters.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    std::string hex;
    // Drops separators and line ends and lowers the case, so "3C:B2:5F" becomes "3cb25f", the form
    // to_hex is compared in.
    for (char c : output) {
        // The cast matters: isxdigit is undefined for negative char values.
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    }
    return hex;
}

// Output lengths around block edges, up to the RFC's largest output (255 blocks).
TEST(HkdfSha256, MatchesOpenssl) {
    const std::string ikm = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
    const std::string salt = "00112233445566778899";
    const std::string info = "6b657374726c6162656c";
    // 31, 32 and 33 lie around one block, 64 and 65 around two; 1000 is 31 blocks and 8 bytes, and
    // 8160 is 255 * 32.
    for (std::size_t length : {1u, 31u, 32u, 33u, 64u, 65u, 1000u, 8160u}) {
        SCOPED_TRACE(length);
        Bytes okm(length);
        ASSERT_TRUE(hkdf_sha256(from_hex(salt), from_hex(ikm), from_hex(info), okm));
        EXPECT_EQ(to_hex(okm), openssl_hkdf(ikm, salt, info, length));
    }
}

TEST(HkdfSha256, RefusesOutputPastTheLimit) {
    const auto prk = hkdf_sha256_extract({}, as_bytes("input"));
    Bytes at_limit(hkdf_sha256_max_output);
    EXPECT_TRUE(hkdf_sha256_expand(prk.span(), {}, at_limit));
    // Filled with 0xff so that the zeros expected below can only come from the refused call, which
    // must clear the buffer and leave no stale bytes to be taken for a key.
    Bytes past_limit(hkdf_sha256_max_output + 1, 0xff);
    EXPECT_FALSE(hkdf_sha256_expand(prk.span(), {}, past_limit));
    EXPECT_EQ(past_limit, Bytes(hkdf_sha256_max_output + 1, 0));
}

TEST(HkdfSha256, EmptyOutputIsAllowed) {
    const auto prk = hkdf_sha256_extract(as_bytes("salt"), as_bytes("input"));
    // Zero bytes is a valid request and must report success, not be treated as a failure.
    EXPECT_TRUE(hkdf_sha256_expand(prk.span(), as_bytes("info"), {}));
}

}  // namespace
}  // namespace kestrion

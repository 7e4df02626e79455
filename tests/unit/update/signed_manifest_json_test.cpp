// Reading the published document: which texts are a SignedManifest and which are unreadable. None of
// the signing rules apply here.
#include <gtest/gtest.h>

#include <string>

#include "protocol/json/record.hpp"
#include "updater/signed_manifest.hpp"

namespace kestrion::updater {
namespace {

// JSON text of a 32-number array: 0, 8, 16 and so on up to 31 * 8 = 248, so each number fits a
// byte and no two are equal. A shifted or swapped element would therefore show. The lambda runs
// once, when the constant is initialised.
const std::string digest = "[" + [] {
    std::string numbers;
    for (int i = 0; i < 32; ++i) numbers += (i == 0 ? "" : ",") + std::to_string(i * 8);
    return numbers;
}() + "]";

// Both arguments are spliced in as raw JSON text without quotes added. That lets a case pass
// "7.0", "-1" or a quoted "\"7\"" as the size, or an array of the wrong length as the digest.
std::string manifest_with(const std::string& size = "7", const std::string& sha256 = digest) {
    return R"({"version":"0.5.0","target":"x86_64-unknown-linux-gnu","url":"https://h/p","size":)" + size +
           R"(,"sha256":)" + sha256 + "}";
}

// Wraps manifest text, which need not be well formed, in the outer record with a fixed signature
// string.
std::string document(const std::string& manifest = manifest_with()) {
    return R"({"manifest":)" + manifest + R"(,"signature":"c2ln"})";
}

TEST(SignedManifestJson, ReadsEveryField) {
    const auto read = json::from_json_text<SignedManifest>(document());
    EXPECT_EQ(read.manifest.version, "0.5.0");
    EXPECT_EQ(read.manifest.target, "x86_64-unknown-linux-gnu");
    EXPECT_EQ(read.manifest.url, "https://h/p");
    EXPECT_EQ(read.manifest.size, 7u);
    // Elements 1 and 31 are 1 * 8 and 31 * 8, which pins both the order and the last position of
    // the digest.
    EXPECT_EQ(read.manifest.sha256[1], 8);
    EXPECT_EQ(read.manifest.sha256[31], 248);
    EXPECT_EQ(read.signature, "c2ln");
}

// Serves both tables below, the accepted texts and the refused ones. The name is printed when a
// case fails.
struct ReadableCase {
    const char* name;
    std::string text;
};

TEST(SignedManifestJson, ReadsTheseForms) {
    // The array form has no keys, so its values must stand in declaration order at both levels. A
    // size of 0 is still readable, because the signing rules are applied elsewhere, and
    // 18446744073709551615 is the largest value of 64 bits.
    const std::vector<ReadableCase> cases = {
        {"keys in another order",
         R"({"signature":"c2ln","manifest":{"sha256":)" + digest +
             R"(,"size":7,"url":"https://h/p","target":"x86_64-unknown-linux-gnu","version":"0.5.0"}})"},
        {"unknown keys of any kind",
         R"({"notes":{"text":["a",1,null]},"manifest":{"release_notes":"fixes","version":"0.5.0","target":"x86_64-unknown-linux-gnu","url":"https://h/p","size":7,"sha256":)" +
             digest + R"(},"signature":"c2ln"})"},
        {"arrays in declaration order",
         R"([["0.5.0","x86_64-unknown-linux-gnu","https://h/p",7,)" + digest + R"(],"c2ln"])"},
        {"a manifest that breaks the signing rules", document(manifest_with("0"))},
        {"the largest size", document(manifest_with("18446744073709551615"))},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_NO_THROW(json::from_json_text<SignedManifest>(text)) << name;
    }
}

TEST(SignedManifestJson, RefusesThese) {
    std::string short_digest = digest;
    // Cuts from the last comma onward, so ",248]" becomes "]" and 31 numbers remain.
    short_digest.replace(short_digest.rfind(','), std::string::npos, "]");
    // The digest cases keep everything else valid. "[256" and "[-1" replace only the leading 0,
    // since the rest is taken from the first comma, so the array still has 32 numbers and only the
    // range is wrong. The 33-number case drops the closing bracket and appends ",1]".
    const std::vector<ReadableCase> cases = {
        {"31 digest numbers", document(manifest_with("7", short_digest))},
        {"33 digest numbers", document(manifest_with("7", digest.substr(0, digest.size() - 1) + ",1]"))},
        {"a digest number above 255", document(manifest_with("7", "[256" + digest.substr(digest.find(','))))},
        {"a negative digest number", document(manifest_with("7", "[-1" + digest.substr(digest.find(','))))},
        {"size as a string", document(manifest_with("\"7\""))},
        {"negative size", document(manifest_with("-1"))},
        {"fractional size", document(manifest_with("7.0"))},
        {"size with an exponent", document(manifest_with("7e0"))},
        {"size beyond 64 bits", document(manifest_with("18446744073709551616"))},
        {"missing signature", R"({"manifest":)" + manifest_with() + "}"},
        {"missing size",
         document(R"({"version":"0.5.0","target":"t","url":"https://h/p","sha256":)" + digest + "}")},
        {"signature twice", R"({"manifest":)" + manifest_with() + R"(,"signature":"a","signature":"b"})"},
        {"version twice",
         document(R"({"version":"0.5.0","version":"0.6.0","target":"t","url":"u","size":7,"sha256":)" + digest +
                  "}")},
        {"version as a number",
         document(R"({"version":5,"target":"t","url":"u","size":7,"sha256":)" + digest + "}")},
        {"signature as bytes", R"({"manifest":)" + manifest_with() + R"(,"signature":[1,2]})"},
        {"array of three", R"([)" + manifest_with() + R"(,"c2ln","extra"])"},
        {"manifest array of four", R"([["0.5.0","t","https://h/p",7],"c2ln"])"},
        {"trailing text", document() + "x"},
        {"not JSON", "<html>"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        // Matching std::exception leaves open which error type the reader throws, so this test
        // only fixes that the text is refused.
        EXPECT_THROW(json::from_json_text<SignedManifest>(text), std::exception) << name;
    }
}

}  // namespace
}  // namespace kestrion::updater

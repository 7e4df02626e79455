// The update check against an HTTPS release host with a test CA, manifests signed by an independent
// publisher (PyNaCl).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "protocol/core/base64.hpp"
#include "release_fixture.hpp"
#include "updater/check.hpp"

namespace kestrion::updater::testing {
namespace {

constexpr const char* manifest_path = "/releases/latest/download/update-manifest.json";
constexpr const char* linux_target = "x86_64-unknown-linux-gnu";

class UpdateCheck : public ::testing::Test {
protected:
    // The CA and the key are made once for the suite because they cost several child processes.
    // They exist before the first fixture object is built, which the member initialisers below
    // rely on when they dereference ca_.
    static void SetUpTestSuite() {
        ca_ = new TestCa();
        key_ = new PublisherKey(PublisherKey::generate());
    }
    static void TearDownTestSuite() {
        delete ca_;
        delete key_;
    }

    // Trust is set up anew for each test and undone after it, and the new host starts with no
    // routes and no logged requests.
    TrustedRoots roots{ca_->file("ca.pem")};
    ReleaseHost host{*ca_};

    // The running version is 0.4.11, the mark that the version cases below are measured against.
    UpdateSettings settings() const {
        return {host.url(manifest_path), key_->public_key, linux_target, "0.4.11", {}};
    }

    // The size of 4 and the digest both describe the bytes "new!", so the manifest is consistent
    // in itself. The tests here never route its download URL, as a check ends with the manifest.
    update::Manifest release(const std::string& version, const std::string& target = linux_target) const {
        update::Manifest manifest;
        manifest.version = version;
        manifest.target = target;
        manifest.url = host.url("/download/kestrion");
        manifest.size = 4;
        manifest.sha256 = sha256_of(bytes_of("new!"));
        return manifest;
    }

    void publish_document(const nlohmann::json& document, const std::string& path = manifest_path) {
        host.route(path, {.body = bytes_of(document.dump())});
    }
    // The signature covers the manifest's values, not the JSON text around them, so the document
    // can be serialised freely.
    void publish_signed(const update::Manifest& manifest) {
        publish_document({{"manifest", manifest_json(manifest)}, {"signature", publish(*key_, manifest).signature}});
    }

    // An error from the check escapes here as an exception and fails the test, while check_failure
    // turns it into its messages and gives an empty list on success.
    std::optional<Available> check_now() { return run_async(check(settings())); }
    std::vector<std::string> check_failure() { return failure_of(check(settings())); }

    static TestCa* ca_;
    static PublisherKey* key_;
};

TestCa* UpdateCheck::ca_ = nullptr;
PublisherKey* UpdateCheck::key_ = nullptr;

// Nothing is routed, so the host has no manifest to give. The log proves that the answer came from
// asking once at the expected path and not from skipping the request.
TEST_F(UpdateCheck, NotFoundIsNoUpdate) {
    EXPECT_EQ(check_now(), std::nullopt);
    EXPECT_EQ(host.requested_paths(), std::vector<std::string>{manifest_path});
}

TEST_F(UpdateCheck, OtherErrorStatusesFail) {
    for (const unsigned status : {400u, 403u, 500u, 503u}) {
        host.route(manifest_path, {.status = status, .body = bytes_of("go away")});
        const auto chain = check_failure();
        ASSERT_FALSE(chain.empty()) << status;
        // The message is built from the status and its standard reason phrase; the body "go away"
        // must not show up in it.
        EXPECT_EQ(chain.front(), "HTTP status " + std::to_string(status) + " " +
                                     (status == 400   ? "Bad Request"
                                      : status == 403 ? "Forbidden"
                                      : status == 500 ? "Internal Server Error"
                                                      : "Service Unavailable") +
                                     " for url (" + host.url(manifest_path) + ")");
    }
}

struct VersionCase {
    const char* version;
    bool available;
};

// Numbers are compared from the left, so 0.3.99 is older than 0.4.11 although 99 is more than 11.
// A leading "v" does not affect the order, but it must come back unchanged in the offered version.
TEST_F(UpdateCheck, OffersOnlyVersionsNewerThanTheRunningOne) {
    const std::vector<VersionCase> cases = {
        {"0.4.11", false}, {"v0.4.11", false}, {"0.4.10", false}, {"0.3.99", false},
        {"0.4.12", true},  {"v0.4.12", true},  {"0.5.0", true},   {"1.0.0", true},
        // Signable (25 digits fit the 32-byte rule) but beyond 64 bits, so never newer.
        {"1234567890123456789012345.0.0", false},
    };
    for (const auto& [version, available] : cases) {
        const update::Manifest manifest = release(version);
        publish_signed(manifest);
        const auto found = check_now();
        // Stops at a mismatch, so the loop does not go on with a manifest whose outcome is already
        // wrong.
        ASSERT_EQ(found.has_value(), available) << version;
        if (found) {
            EXPECT_EQ(found->version, version);
            EXPECT_EQ(found->manifest.version, version);
            EXPECT_EQ(found->manifest.url, manifest.url);
            EXPECT_EQ(found->manifest.size, manifest.size);
            EXPECT_EQ(found->manifest.sha256, manifest.sha256);
        }
    }
}

TEST_F(UpdateCheck, AManifestForAnotherTargetIsNoUpdateWhateverItsSignature) {
    // Version 9.0.0 is newer than the running one, which leaves the target as the only reason for
    // no offer.
    publish_signed(release("9.0.0", "x86_64-pc-windows-gnu"));
    EXPECT_EQ(check_now(), std::nullopt);

    // With a signature that cannot even be decoded, the result is still no update and no error, so
    // the target has to be compared before the signature is touched.
    publish_document({{"manifest", manifest_json(release("9.0.0", "x86_64-pc-windows-msvc"))},
                      {"signature", "garbage that is not even base64"}});
    EXPECT_EQ(check_now(), std::nullopt);
}

struct SignatureCase {
    const char* name;
    // Takes the valid signature of the manifest and returns the text to publish in its place.
    std::function<std::string(const PublishedSignature&)> signature;
    std::string expected;
};

TEST_F(UpdateCheck, RefusesManifestsWhoseSignatureDoesNotHold) {
    const update::Manifest manifest = release("0.5.0");
    update::Manifest other_values = manifest;
    // The signature is made for the longer URL but published beside the unchanged manifest, as if
    // the values had been altered after signing.
    other_values.url += "-evil";
    const PublishedSignature signed_other = publish(*key_, other_values);
    const PublisherKey stranger = PublisherKey::generate();
    const PublishedSignature signed_by_stranger = publish(stranger, manifest);

    // These texts are well-formed base64, so they pass the decoder and fail only in verification.
    // The third drops the last of 64 bytes, and the fourth flips the lowest bit of byte 10.
    const std::vector<SignatureCase> cases = {
        {"over other values", [&](const auto&) { return signed_other.signature; },
         "update signature rejected: InvalidSignature"},
        {"by another key", [&](const auto&) { return signed_by_stranger.signature; },
         "update signature rejected: InvalidSignature"},
        {"63 bytes", [](const auto& good) { auto b = base64_decode(good.signature); b.pop_back(); return base64_encode(b); },
         "update signature rejected: InvalidSignature"},
        {"one bit changed",
         [](const auto& good) { auto b = base64_decode(good.signature); b[10] ^= 1; return base64_encode(b); },
         "update signature rejected: InvalidSignature"},
    };
    for (const auto& [name, signature, expected] : cases) {
        const PublishedSignature good = publish(*key_, manifest);
        publish_document({{"manifest", manifest_json(manifest)}, {"signature", signature(good)}});
        const auto chain = check_failure();
        ASSERT_FALSE(chain.empty()) << name;
        EXPECT_EQ(chain.front(), expected) << name;
    }
}

// The signature is genuine, so the refusal can come only from the size of 0, and the verdict has
// to name the manifest and not the signature.
TEST_F(UpdateCheck, RefusesASignedManifestThatBreaksTheRules) {
    update::Manifest manifest = release("0.5.0");
    manifest.size = 0;
    publish_signed(manifest);
    const auto chain = check_failure();
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "update signature rejected: InvalidManifest");
}

// The signature text is strict padded base64: its decoder refuses it before any verification.
TEST_F(UpdateCheck, ASignatureTextThatIsNotStrictBase64FailsWithTheDecodersError) {
    const update::Manifest manifest = release("0.5.0");
    const std::string good = publish(*key_, manifest).signature;
    // 64 bytes encode to 88 characters, the last two being padding. The cuts below depend on that
    // layout.
    ASSERT_EQ(good.size(), 88u);
    ASSERT_TRUE(good.ends_with("=="));
    std::string url_safe = good;
    url_safe[0] = '-';
    // The first text lacks its padding, the second holds a character of the URL-safe alphabet, and
    // the third has "=" in the middle while keeping its 88 characters.
    for (const std::string& text : {good.substr(0, 86), url_safe, good.substr(0, 40) + "=" + good.substr(41)}) {
        publish_document({{"manifest", manifest_json(manifest)}, {"signature", text}});
        const auto chain = check_failure();
        ASSERT_FALSE(chain.empty()) << text;
        // The decoder's own message must stand outermost, so the test rules out the two wrappers
        // and leaves the wording open.
        EXPECT_FALSE(chain.front().starts_with("update signature rejected")) << chain.front();
        EXPECT_FALSE(chain.front().starts_with("invalid update manifest")) << chain.front();
    }
}

TEST_F(UpdateCheck, AnUnreadableDocumentIsAnInvalidManifestWithTheReadersCause) {
    const nlohmann::json good = manifest_json(release("0.5.0"));
    nlohmann::json short_digest = good;
    // Leaves 31 numbers where the digest needs 32.
    short_digest["sha256"].erase(0);
    nlohmann::json size_text = good;
    size_text["size"] = "4";
    // After the text that is not JSON come a short digest, a size given as a string and a missing
    // signature. "AA==" is valid base64 for one byte, so the signature's encoding is not what
    // fails in the others.
    const std::vector<std::string> bodies = {
        "<html>not json</html>",
        nlohmann::json{{"manifest", short_digest}, {"signature", "AA=="}}.dump(),
        nlohmann::json{{"manifest", size_text}, {"signature", "AA=="}}.dump(),
        nlohmann::json{{"manifest", good}}.dump(),
        // Longer than any manifest is allowed to be.
        nlohmann::json{{"manifest", good}, {"signature", "AA=="}, {"notes", std::string(1024 * 1024, 'n')}}.dump(),
    };
    for (const auto& body : bodies) {
        host.route(manifest_path, {.body = bytes_of(body)});
        const auto chain = check_failure();
        // At least two messages are required because the reader's cause must be kept beneath the
        // general one. The body is cut to 80 characters so that a failure does not print a
        // megabyte.
        ASSERT_GE(chain.size(), 2u) << body.substr(0, 80);
        EXPECT_EQ(chain.front(), "invalid update manifest");
    }
}

TEST_F(UpdateCheck, ABodyThatCannotBeReadIsAnInvalidManifest) {
    const std::string body = nlohmann::json{{"manifest", manifest_json(release("0.5.0"))}}.dump();
    // The host announces 100 bytes more than it sends. The document also lacks a signature, yet
    // the second message must be the read error, so a partial body may not be parsed as if it were
    // whole.
    host.route(manifest_path, {.body = bytes_of(body), .content_length = body.size() + 100});
    const auto chain = check_failure();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "invalid update manifest");
    EXPECT_EQ(chain[1], "error reading the reply body from url (" + host.url(manifest_path) + ")");
}

TEST_F(UpdateCheck, FollowsRedirectsToTheManifest) {
    const update::Manifest manifest = release("0.5.0");
    publish_document({{"manifest", manifest_json(manifest)}, {"signature", publish(*key_, manifest).signature}},
                     "/assets/update-manifest.json");
    // The Location is only a path, so the client has to resolve it against the host it came from.
    // The log then shows both requests in order.
    host.route(manifest_path, {.status = 302, .headers = {{"Location", "/assets/update-manifest.json"}}});
    const auto found = check_now();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, "0.5.0");
    EXPECT_EQ(host.requested_paths(), (std::vector<std::string>{manifest_path, "/assets/update-manifest.json"}));
}

TEST_F(UpdateCheck, RefusesARedirectToPlainHttp) {
    host.route(manifest_path,
               {.status = 301, .headers = {{"Location", "http://127.0.0.1:" + std::to_string(host.port()) + "/m"}}});
    const auto chain = check_failure();
    ASSERT_FALSE(chain.empty());
    // The refusal itself must be the outermost message; a failed attempt to connect over plain
    // HTTP would read differently.
    EXPECT_TRUE(chain.front().starts_with("refused redirect from https://")) << chain.front();
    EXPECT_EQ(host.requested_paths(), std::vector<std::string>{manifest_path});
}

struct KeyCase {
    const char* name;
    std::string key;
    std::string expected;   // empty: any message but the ones below
};

// The published manifest is newer and correctly signed, so the build key is the only thing that
// can end the check.
TEST_F(UpdateCheck, ABrokenBuildKeyEndsTheCheckBeforeTheSignatureIsLookedAt) {
    publish_signed(release("0.5.0"));
    // 32 bytes encode to 44 characters with one "=" at the end, so the first 43 are the key
    // without padding. Bytes of 0xfb encode to the repeating group "+/v7", which gives the
    // replacement below both characters to change: "-_v7".
    const std::vector<KeyCase> cases = {
        {"no key", "", "this build has no release verification key, so it cannot check for or install updates"},
        {"31 bytes", base64_encode(Bytes(31, 7)), "invalid release public key"},
        {"33 bytes", base64_encode(Bytes(33, 7)), "invalid release public key"},
        {"without padding", key_->public_key.substr(0, 43), ""},
        {"url-safe base64", base64_encode(Bytes(32, 0xfb)), ""},
    };
    for (const auto& [name, key, expected] : cases) {
        UpdateSettings broken = settings();
        broken.public_key = key;
        // The name is wrapped because comparing two const char* values would compare addresses and
        // not text.
        if (std::string_view(name) == "url-safe base64") {
            std::replace(broken.public_key.begin(), broken.public_key.end(), '+', '-');
            std::replace(broken.public_key.begin(), broken.public_key.end(), '/', '_');
        }
        const auto chain = failure_of(check(broken));
        ASSERT_FALSE(chain.empty()) << name;
        if (!expected.empty()) {
            EXPECT_EQ(chain.front(), expected) << name;
        }
        // Holds for the cases without a fixed message too: whatever the key error says, it must
        // not be reported as a bad signature.
        EXPECT_FALSE(chain.front().starts_with("update signature rejected")) << name;
    }
}

TEST_F(UpdateCheck, ABuildKeyThatIsNoCurvePointFails) {
    publish_signed(release("0.5.0"));
    UpdateSettings broken = settings();
    // y = 2^255 - 1 is not below the field prime, so no point encodes as these bytes.
    Bytes not_a_point(32, 0xff);
    // Ed25519 stores y with its lowest byte first and keeps the sign of x in the top bit of byte
    // 31. 0x7f clears that bit and leaves the other 255 set. The key still has 32 bytes, so it
    // gets past the length check and fails with a message of its own.
    not_a_point[31] = 0x7f;
    broken.public_key = base64_encode(not_a_point);
    const auto chain = failure_of(check(broken));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "release public key is not an Ed25519 curve point");
}

}  // namespace
}  // namespace kestrion::updater::testing

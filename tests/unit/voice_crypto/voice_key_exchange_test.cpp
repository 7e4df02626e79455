/*
 * Checks voice key requests and envelopes against an independent peer, reached through
 * ask_voice_peer. The requester calls request_key, which gives a request to send and a pending
 * half to keep; the distributor answers with seal_key, and open_key uses up the pending half to
 * recover the key. The helpers carry these records to and from the peer's JSON. The fixture
 * scripts its random draws, so both sides can produce identical bytes and a matching pending half
 * can be made again. The error tables then compare the reported error on both sides.
 */
#include "protocol/voice_crypto/voice_key_exchange.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sodium.h>

#include "protocol/voice_crypto/voice_key_json.hpp"
#include "voice_peer.hpp"

namespace kestrion {
namespace {

using test::counting_bytes;
using test::hex;
using test::unhex;

// Each byte becomes a JSON integer from 0 to 255, so the bytes 1 and 255 are written as [1,255].
nlohmann::json bytes_json(ByteView bytes) { return nlohmann::json(std::vector<int>(bytes.begin(), bytes.end())); }

// The reverse of bytes_json. It keeps whatever length the array has and expects integers from 0 to
// 255.
Bytes json_bytes(const nlohmann::json& value) {
    Bytes bytes;
    for (const auto& number : value) bytes.push_back(number.get<std::uint8_t>());
    return bytes;
}

// Always returns N bytes: a shorter array leaves zeros at the end and a longer one is cut. A wrong
// length from the peer is therefore not reported here but shows up later, as a value that does not
// match.
template <std::size_t N>
std::array<std::uint8_t, N> json_array(const nlohmann::json& value) {
    std::array<std::uint8_t, N> out{};
    const Bytes bytes = json_bytes(value);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The peer's record form, written here field by field so the test does not lean on our own reader.
nlohmann::json request_json(const VoiceKeyRequest& request) {
    // The key names must match the peer's record. Their order here does not matter, because JSON
    // objects compare by key. The signature is written at its real length, so a 63-byte one
    // reaches the peer as such.
    return {{"version", request.version},
            {"channel_id", request.channel_id.to_string()},
            {"epoch", request.epoch},
            {"recipient_identity", bytes_json(request.recipient_identity)},
            {"exchange_key", bytes_json(request.exchange_key)},
            {"signature", bytes_json(request.signature)}};
}

nlohmann::json envelope_json(const VoiceKeyEnvelope& envelope) {
    return {{"version", envelope.version},
            {"channel_id", envelope.channel_id.to_string()},
            {"epoch", envelope.epoch},
            {"sender_identity", bytes_json(envelope.sender_identity)},
            {"recipient_identity", bytes_json(envelope.recipient_identity)},
            {"ephemeral_key", bytes_json(envelope.ephemeral_key)},
            {"nonce", bytes_json(envelope.nonce)},
            {"ciphertext", bytes_json(envelope.ciphertext)},
            {"signature", bytes_json(envelope.signature)}};
}

// Expects a complete record: at throws on a missing key, and the parsed channel id is dereferenced
// unchecked. Ciphertext and signature go through json_bytes to keep their real length, because
// open_key has to see a ciphertext that is too short or too long.
VoiceKeyEnvelope envelope_from_json(const nlohmann::json& record) {
    VoiceKeyEnvelope envelope;
    envelope.version = record.at("version").get<std::uint8_t>();
    envelope.channel_id = *Uuid::parse(record.at("channel_id").get<std::string>());
    envelope.epoch = record.at("epoch").get<std::uint64_t>();
    envelope.sender_identity = json_array<32>(record.at("sender_identity"));
    envelope.recipient_identity = json_array<32>(record.at("recipient_identity"));
    envelope.ephemeral_key = json_array<32>(record.at("ephemeral_key"));
    envelope.nonce = json_array<24>(record.at("nonce"));
    envelope.ciphertext = json_bytes(record.at("ciphertext"));
    envelope.signature = json_bytes(record.at("signature"));
    return envelope;
}

// Holds both parties, a third identity and all fixed inputs. Members are initialised in
// declaration order, so each seed must stay above the signing key made from it, and key_bytes
// above key.
class VoiceKeyExchangeTest : public ::testing::Test {
protected:
    const Bytes requester_seed = counting_bytes(32, 0x11);
    const Bytes distributor_seed = counting_bytes(32, 0x77);
    const SigningKey requester = SigningKey::from_seed(std::span<const std::uint8_t, 32>(requester_seed.data(), 32));
    const SigningKey distributor = SigningKey::from_seed(std::span<const std::uint8_t, 32>(distributor_seed.data(), 32));
    // The seed is 9 followed by 31 zeros, which makes an identity that is neither of the two
    // parties.
    const SigningKey stranger = SigningKey::from_seed(std::array<std::uint8_t, 32>{9});
    const Uuid channel = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    const Uuid other_channel = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    // Eight different bytes, so writing the epoch in the wrong byte order would change the signed
    // data and the known answers.
    const std::uint64_t epoch = 0x0102030405060708;
    const Bytes request_secret = counting_bytes(32, 0xa0);
    const Bytes envelope_secret = counting_bytes(32, 0xc0);
    const Bytes envelope_nonce = counting_bytes(24, 0xe0);
    const Bytes key_bytes = counting_bytes(32, 0x30);
    // The scripted source hands out key_bytes as the key, so the same key can be given to the peer
    // as key_hex.
    const VoiceKey key = VoiceKey::generate(test::scripted_random({key_bytes}));

    // Every call uses the same secret, so the pending half from one call fits the request from
    // another. The tests depend on this when they need a new pending half for a request they
    // already hold.
    NewVoiceKeyRequest fixed_request() {
        return request_key(requester, channel, epoch, test::scripted_random({request_secret}));
    }

    VoiceKeyEnvelope fixed_envelope(const VoiceKeyRequest& request) {
        // The scripted draws are used in order, first the ephemeral secret and then the nonce. The
        // result is dereferenced unchecked, so the request must be one that seal_key accepts.
        return *seal_key(distributor, requester.public_key(), channel, epoch, request, key,
                         test::scripted_random({envelope_secret, envelope_nonce}));
    }
};

TEST_F(VoiceKeyExchangeTest, KnownAnswerMatchesTheIndependentPeer) {
    auto [request, pending] = fixed_request();
    const VoiceKeyEnvelope envelope = fixed_envelope(request);

    // Both operations get the secrets that our side drew from its script, so the peer should
    // arrive at the same records. Replies come back in the order of the requests.
    const auto replies = test::ask_voice_peer({
        {{"op", "request"},
         {"seed_hex", hex(requester_seed)},
         {"channel_id", channel.to_string()},
         {"epoch", epoch},
         {"secret_hex", hex(request_secret)}},
        {{"op", "seal_key"},
         {"seed_hex", hex(distributor_seed)},
         {"requester_hex", hex(requester.public_key())},
         {"channel_id", channel.to_string()},
         {"epoch", epoch},
         {"request", request_json(request)},
         {"key_hex", hex(key_bytes)},
         {"secret_hex", hex(envelope_secret)},
         {"nonce_hex", hex(envelope_nonce)}},
    });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(request_json(request), replies[0].at("request"));
    EXPECT_EQ(envelope_json(envelope), replies[1].at("envelope"));
    // The compact text that travels in the sealed signal, byte for byte.
    EXPECT_EQ(kestrion::json::to_compact_json(request), replies[0].at("json"));
    EXPECT_EQ(kestrion::json::to_compact_json(envelope), replies[1].at("json"));
    // The 32 key bytes plus a 16-byte authentication tag.
    EXPECT_EQ(envelope.ciphertext.size(), 48u);
    EXPECT_EQ(request.signature.size(), 64u);

    // open_key takes the pending half by move, so it serves for one attempt only.
    const auto opened = open_key(std::move(pending), distributor.public_key(), envelope);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->epoch, epoch);
    EXPECT_EQ(opened->key.id(), key.id());
}

TEST_F(VoiceKeyExchangeTest, PeerOpensOurEnvelopeAndWeOpenTheirs) {
    auto [request, pending] = fixed_request();
    // Our envelope under fresh randomness, opened by the peer with the request's secret.
    const auto ours = seal_key(distributor, requester.public_key(), channel, epoch, request, key);
    ASSERT_TRUE(ours);
    // The peer plays the requester here. It is given the raw request secret, so our own pending
    // half stays unused for the second part of the test.
    const auto peer_opened = test::ask_voice_peer_once({{"op", "open_key"},
                                                   {"request", request_json(request)},
                                                   {"secret_hex", hex(request_secret)},
                                                   {"expected_sender_hex", hex(distributor.public_key())},
                                                   {"envelope", envelope_json(*ours)}});
    EXPECT_EQ(peer_opened.at("key_hex"), hex(key_bytes));
    EXPECT_EQ(peer_opened.at("epoch"), epoch);

    // The peer seals a different key from the fixture's, so a match below can only come from the
    // contents of this envelope.
    const auto theirs = test::ask_voice_peer_once({{"op", "seal_key"},
                                              {"seed_hex", hex(distributor_seed)},
                                              {"requester_hex", hex(requester.public_key())},
                                              {"channel_id", channel.to_string()},
                                              {"epoch", epoch},
                                              {"request", request_json(request)},
                                              {"key_hex", hex(counting_bytes(32, 0x55))},
                                              {"secret_hex", hex(counting_bytes(32, 0x66))},
                                              {"nonce_hex", hex(counting_bytes(24, 0x77))}});
    const auto opened = open_key(std::move(pending), distributor.public_key(), envelope_from_json(theirs.at("envelope")));
    ASSERT_TRUE(opened);
    // The expected id comes from the peer too, which also checks that both sides derive the same
    // id from the same key.
    const auto peer_id = test::ask_voice_peer_once({{"op", "key_id"}, {"key_hex", hex(counting_bytes(32, 0x55))}});
    EXPECT_EQ(hex(opened->key.id()), peer_id.at("id_hex"));
}

TEST_F(VoiceKeyExchangeTest, SealChecksInOrder) {
    const VoiceKeyRequest good = fixed_request().request;
    // Works on a copy of the good request, so the cases do not affect one another. The signature
    // is not renewed, so a changed field also spoils it, and any other error shows that its check
    // ran before the signature's.
    auto changed = [&](std::function<void(VoiceKeyRequest&)> change) {
        VoiceKeyRequest request = good;
        change(request);
        return request;
    };
    // Here requester and epoch are what the distributor expects, passed to seal_key beside the
    // request. They can disagree with the values inside the request.
    struct Case {
        const char* name;
        VoiceKeyRequest request;
        PublicKey requester;
        std::uint64_t epoch;
        VoiceCryptoError error;
    };
    const PublicKey own = requester.public_key();
    // Used both as the identity in the request and as the expected requester. The two then agree,
    // the recipient check passes, and the point check is reached.
    PublicKey not_a_point{};
    not_a_point[0] = 2;  // y = 2 has no x on the curve
    // Together the rows place the version before the recipient, and recipient, channel and point
    // decoding before the signature. For example version 0 sent for the stranger is wrong twice
    // and must report UnsupportedVersion. In the epoch row the request is intact and the
    // distributor is one epoch ahead.
    const Case cases[] = {
        {"version 2", changed([](auto& r) { r.version = 2; }), own, epoch, VoiceCryptoError::UnsupportedVersion},
        {"version before recipient", changed([](auto& r) { r.version = 0; }), stranger.public_key(), epoch,
         VoiceCryptoError::UnsupportedVersion},
        {"request names another recipient", good, stranger.public_key(), epoch, VoiceCryptoError::WrongRecipient},
        {"recipient before signature work", changed([](auto& r) { r.signature.clear(); }), stranger.public_key(),
         epoch, VoiceCryptoError::WrongRecipient},
        {"other channel", changed([&](auto& r) { r.channel_id = other_channel; }), own, epoch,
         VoiceCryptoError::WrongChannel},
        {"older epoch", good, own, epoch + 1, VoiceCryptoError::WrongEpoch},
        {"identity not a point",
         changed([&](auto& r) { r.recipient_identity = not_a_point; }), not_a_point, epoch,
         VoiceCryptoError::InvalidIdentity},
        {"63-byte signature", changed([](auto& r) { r.signature.pop_back(); }), own, epoch,
         VoiceCryptoError::InvalidSignature},
        {"65-byte signature", changed([](auto& r) { r.signature.push_back(0); }), own, epoch,
         VoiceCryptoError::InvalidSignature},
        {"altered signature", changed([](auto& r) { r.signature[5] ^= 1; }), own, epoch,
         VoiceCryptoError::InvalidSignature},
        {"exchange key swapped after signing", changed([](auto& r) { r.exchange_key[0] ^= 1; }), own, epoch,
         VoiceCryptoError::InvalidSignature},
    };
    std::vector<nlohmann::json> peer_requests;
    for (const Case& c : cases) {
        peer_requests.push_back({{"op", "seal_key"},
                                 {"seed_hex", hex(distributor_seed)},
                                 {"requester_hex", hex(c.requester)},
                                 {"channel_id", channel.to_string()},
                                 {"epoch", c.epoch},
                                 {"request", request_json(c.request)},
                                 {"key_hex", hex(key_bytes)},
                                 {"secret_hex", hex(envelope_secret)},
                                 {"nonce_hex", hex(envelope_nonce)}});
    }
    const auto replies = test::ask_voice_peer(peer_requests);
    // Must stop the test on a mismatch, since the loop indexes replies by case number.
    ASSERT_EQ(replies.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto sealed = seal_key(distributor, c.requester, channel, c.epoch, c.request, key);
        ASSERT_FALSE(sealed);
        EXPECT_EQ(voice_crypto_error_name(sealed.error()), voice_crypto_error_name(c.error));
        // If the peer accepted the request there is no error field, and the empty default then
        // fails the comparison by name instead of throwing.
        EXPECT_EQ(replies[i].value("error", ""), voice_crypto_error_name(c.error)) << "peer disagrees";
    }
}

// The order on the opening side is version, channel and epoch, then sender, with the recipient and
// point checks ahead of the signature. As in the sealing test, the altered envelopes are not
// signed again, so an earlier error proves an earlier check.
TEST_F(VoiceKeyExchangeTest, OpenChecksInOrder) {
    const VoiceKeyRequest request = fixed_request().request;
    const VoiceKeyEnvelope good = fixed_envelope(request);
    auto changed = [&](std::function<void(VoiceKeyEnvelope&)> change) {
        VoiceKeyEnvelope envelope = good;
        change(envelope);
        return envelope;
    };
    // Set as both the envelope's sender and the expected sender, so the sender comparison passes
    // and decoding the point is what fails.
    PublicKey not_a_point{};
    not_a_point[0] = 2;
    // There is no channel or epoch here: open_key is not given them, so they can only come from
    // the pending half.
    struct Case {
        const char* name;
        VoiceKeyEnvelope envelope;
        PublicKey expected_sender;
        VoiceCryptoError error;
    };
    const PublicKey sender = distributor.public_key();
    // A wrong epoch is reported as WrongChannel in both directions, one below and one above,
    // unlike seal_key, which has its own WrongEpoch. The row with epoch + 1 and the stranger is
    // wrong twice and shows that this check precedes the sender's.
    const Case cases[] = {
        {"version 0", changed([](auto& e) { e.version = 0; }), sender, VoiceCryptoError::UnsupportedVersion},
        {"other channel", changed([&](auto& e) { e.channel_id = other_channel; }), sender,
         VoiceCryptoError::WrongChannel},
        {"other epoch reads as wrong channel", changed([&](auto& e) { e.epoch = epoch - 1; }), sender,
         VoiceCryptoError::WrongChannel},
        {"channel before sender", changed([&](auto& e) { e.epoch = epoch + 1; }), stranger.public_key(),
         VoiceCryptoError::WrongChannel},
        {"not from the distributor", good, stranger.public_key(), VoiceCryptoError::WrongSender},
        {"for another member", changed([&](auto& e) { e.recipient_identity = stranger.public_key(); }), sender,
         VoiceCryptoError::WrongRecipient},
        {"sender not a point", changed([&](auto& e) { e.sender_identity = not_a_point; }), not_a_point,
         VoiceCryptoError::InvalidIdentity},
        {"63-byte signature", changed([](auto& e) { e.signature.pop_back(); }), sender,
         VoiceCryptoError::InvalidSignature},
        {"altered ciphertext fails the signature first", changed([](auto& e) { e.ciphertext[0] ^= 1; }), sender,
         VoiceCryptoError::InvalidSignature},
        {"altered nonce", changed([](auto& e) { e.nonce[0] ^= 1; }), sender, VoiceCryptoError::InvalidSignature},
        {"altered ephemeral key", changed([](auto& e) { e.ephemeral_key[0] ^= 1; }), sender,
         VoiceCryptoError::InvalidSignature},
    };
    std::vector<nlohmann::json> peer_requests;
    for (const Case& c : cases) {
        peer_requests.push_back({{"op", "open_key"},
                                 {"request", request_json(request)},
                                 {"secret_hex", hex(request_secret)},
                                 {"expected_sender_hex", hex(c.expected_sender)},
                                 {"envelope", envelope_json(c.envelope)}});
    }
    const auto replies = test::ask_voice_peer(peer_requests);
    ASSERT_EQ(replies.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each attempt uses up its pending half, even a refused one, so every case makes its own.
        // The fixed secret makes it fit the request built before the loop.
        auto pending = fixed_request().pending;
        const auto opened = open_key(std::move(pending), c.expected_sender, c.envelope);
        ASSERT_FALSE(opened);
        EXPECT_EQ(voice_crypto_error_name(opened.error()), voice_crypto_error_name(c.error));
        EXPECT_EQ(replies[i].value("error", ""), voice_crypto_error_name(c.error)) << "peer disagrees";
    }
}

TEST_F(VoiceKeyExchangeTest, AuthenticPlaintextOfTheWrongLengthIsRefused) {
    // The peer signs and seals 31 and 33 key bytes; both authenticate, neither is a key.
    const VoiceKeyRequest request = fixed_request().request;
    // One byte either side of the 32 that a key needs. Since the peer signs the result, the
    // signature check passes and the length is judged only after decryption.
    for (std::size_t length : {std::size_t{31}, std::size_t{33}}) {
        SCOPED_TRACE(length);
        const auto sealed = test::ask_voice_peer_once({{"op", "seal_key"},
                                                  {"seed_hex", hex(distributor_seed)},
                                                  {"requester_hex", hex(requester.public_key())},
                                                  {"channel_id", channel.to_string()},
                                                  {"epoch", epoch},
                                                  {"request", request_json(request)},
                                                  {"key_hex", hex(counting_bytes(length, 1))},
                                                  {"secret_hex", hex(envelope_secret)},
                                                  {"nonce_hex", hex(envelope_nonce)}});
        const auto opened = open_key(fixed_request().pending, distributor.public_key(),
                                     envelope_from_json(sealed.at("envelope")));
        ASSERT_FALSE(opened);
        // A wrong length shares its error with a failed decryption, so a caller cannot tell the
        // two apart.
        EXPECT_EQ(opened.error(), VoiceCryptoError::AuthenticationFailed);
    }
}

TEST_F(VoiceKeyExchangeTest, AllZeroExchangeKeysGiveWeakSharedSecret) {
    // A signed request whose exchange key is the zero point: the distributor refuses it.
    VoiceKeyRequest request;
    // Filled in by hand because request_key would make a real exchange key. The exchange key keeps
    // its zero default, and the default version has to be one that seal_key accepts, or the test
    // would stop at UnsupportedVersion.
    request.channel_id = channel;
    request.epoch = epoch;
    request.recipient_identity = requester.public_key();
    // The signature covers the zero key, so every check up to the signature passes and the refusal
    // comes from the key agreement itself.
    const Signature signature =
        requester.sign(request_transcript(channel, epoch, request.recipient_identity, request.exchange_key));
    request.signature.assign(signature.begin(), signature.end());
    const auto sealed = seal_key(distributor, requester.public_key(), channel, epoch, request, key);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error(), VoiceCryptoError::WeakSharedSecret);

    // An envelope with a zero ephemeral key, properly signed by the distributor.
    VoiceKeyEnvelope envelope = fixed_envelope(fixed_request().request);
    // This breaks the distributor's signature, so the envelope has to be signed again below.
    // Otherwise the result would be InvalidSignature.
    envelope.ephemeral_key = {};
    const auto aad = envelope_aad(channel, epoch, envelope.sender_identity, envelope.recipient_identity,
                                  envelope.ephemeral_key);
    // The envelope signature covers the additional data, then the nonce, then the ciphertext. The
    // order must match what open_key rebuilds.
    Bytes signed_bytes(aad.begin(), aad.end());
    signed_bytes.insert(signed_bytes.end(), envelope.nonce.begin(), envelope.nonce.end());
    signed_bytes.insert(signed_bytes.end(), envelope.ciphertext.begin(), envelope.ciphertext.end());
    const Signature envelope_signature = distributor.sign(signed_bytes);
    envelope.signature.assign(envelope_signature.begin(), envelope_signature.end());
    const auto opened = open_key(fixed_request().pending, distributor.public_key(), envelope);
    ASSERT_FALSE(opened);
    // The ciphertext was sealed under the earlier ephemeral key and could not be decrypted now.
    // Getting WeakSharedSecret instead of AuthenticationFailed shows that the shared secret is
    // tested before decryption.
    EXPECT_EQ(opened.error(), VoiceCryptoError::WeakSharedSecret);
}

// Uses the error from seal_key to see whether an identity decoded: InvalidIdentity means it did
// not, InvalidSignature means it did and the next check failed. The peer says for each point which
// of the two to expect.
TEST_F(VoiceKeyExchangeTest, IdentityPointDecodingAgreesWithThePeer) {
    // Small-order points decode (and then fail the signature); y values off the curve do not.
    std::vector<PublicKey> points;
    // y = 1 with x = 0, the neutral element of the curve.
    PublicKey identity_point{};
    identity_point[0] = 1;
    points.push_back(identity_point);
    points.push_back(PublicKey{});  // y = 0, a point of order 4
    // An encoding that is not reduced: its value equals p, so it stands for the same y = 0 as the
    // point above. Implementations may differ on such input, which is why it is compared with the
    // peer.
    PublicKey y_equals_p;
    y_equals_p.fill(0xff);
    y_equals_p[0] = 0xed;
    y_equals_p[31] = 0x7f;  // 2^255 - 19, read modulo p
    points.push_back(y_equals_p);
    // Tries y from 0 to 39. The top bit of the last byte holds the sign of x and is set for odd
    // values, so 3 gives y = 3 with the sign bit and 4 gives y = 4 without it. The first round
    // repeats the y = 0 point already in the list.
    for (std::uint8_t first = 0; first < 40; ++first) {
        PublicKey point{};
        point[0] = first;
        point[31] = first % 2 ? 0x80 : 0;
        points.push_back(point);
    }
    // One genuine key beside the constructed values, for 44 points in total.
    points.push_back(requester.public_key());

    std::vector<nlohmann::json> peer_requests;
    for (const auto& point : points) peer_requests.push_back({{"op", "decodes_point"}, {"point_hex", hex(point)}});
    const auto replies = test::ask_voice_peer(peer_requests);
    ASSERT_EQ(replies.size(), points.size());
    int decoding = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(hex(points[i]));
        VoiceKeyRequest request = fixed_request().request;
        // The same point is passed to seal_key as the expected requester. If only one of them
        // changed, the recipient check would answer first and the point would not be decoded.
        request.recipient_identity = points[i];
        request.signature[0] ^= 1;  // so that a genuine key fails at the signature too
        const auto sealed = seal_key(distributor, points[i], channel, epoch, request, key);
        ASSERT_FALSE(sealed);
        const bool decodes = replies[i].at("decodes").get<bool>();
        decoding += decodes;
        EXPECT_EQ(sealed.error(), decodes ? VoiceCryptoError::InvalidSignature : VoiceCryptoError::InvalidIdentity);
    }
    // Guards against a one-sided sample. Of the 44 points between 6 and 38 must decode, so both
    // expected errors are really exercised.
    EXPECT_GT(decoding, 5);
    EXPECT_LT(decoding, static_cast<int>(points.size()) - 5);
}

TEST(VoiceKeyLayouts, TranscriptAndAdditionalDataLengths) {
    const Uuid channel = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    // Only the first byte of each key is set, and to a different value, so a 1, 2 or 3 marks where
    // that key begins in the layout.
    const PublicKey a{1}, b{2};
    const X25519Key x{3};
    const auto transcript = request_transcript(channel, 1, a, x);
    // The label takes 29 bytes and has no length or terminator after it, so the channel id starts
    // at offset 29.
    EXPECT_EQ(std::string(transcript.begin(), transcript.begin() + 29), "kestrion-voice-key-request-v1");
    EXPECT_EQ(transcript[29], 0x67);  // the UUID in the order of its text form
    // Offset 52 is the last of the eight epoch bytes, after 29 for the label and 16 for the
    // channel id. Epoch 1 puts its only non-zero byte there.
    EXPECT_EQ(transcript[29 + 16 + 7], 1);  // epoch big-endian
    const auto aad = envelope_aad(channel, 1, a, b, x);
    // This label is shorter, 21 bytes, so all later offsets differ from those of the request
    // transcript.
    EXPECT_EQ(std::string(aad.begin(), aad.begin() + 21), "kestrion-voice-key-v1");
    // The first identity starts at 21 + 16 + 8 = 45. The second follows 32 bytes later at 77, and
    // the exchange key at 109. Swapping sender and recipient would exchange the 1 and the 2.
    EXPECT_EQ(aad[21 + 16 + 8], 1);
    EXPECT_EQ(aad[21 + 16 + 8 + 32], 2);
    EXPECT_EQ(aad[21 + 16 + 8 + 64], 3);
}

}  // namespace
}  // namespace kestrion

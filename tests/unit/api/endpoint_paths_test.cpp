/*
 * Pins the exact text of the request paths that the API client builds, from typed ids, query
 * variants and free text. The expected strings are written out in full, so a change in parameter
 * order, letter case or escaping fails here. The long-poll check is fed both by the real path
 * builders and by near misses, which ties the builders and the check to each other.
 * Untrusted-looking ids and keys must either be encoded into one segment or be refused with an
 * error.
 */
#include <gtest/gtest.h>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// The two ids are given in upper case and in braces, so each expected path also shows that ids are
// normalised to bare lower-case text. Parsing must succeed, as the result is dereferenced without
// a test.
const Uuid server_id = *Uuid::parse("6F1B2C4E-1D2A-4C6B-9A8E-0F1E2D3C4B5A");
const Uuid message_id = *Uuid::parse("{0a0b0c0d-0e0f-4011-8213-141516171819}");
constexpr const char* server_text = "6f1b2c4e-1d2a-4c6b-9a8e-0f1e2d3c4b5a";

// The limit is passed on as given, 0 and 255 included, and the before parameter is left out when
// no message id is given.
TEST(HistoryPath, LimitAndBefore) {
    EXPECT_EQ(history_path("/api/v1/channels/c/messages", 0), "/api/v1/channels/c/messages?limit=0");
    EXPECT_EQ(history_path("/p", 255), "/p?limit=255");
    EXPECT_EQ(history_path("/p", 50, message_id), "/p?limit=50&before=0a0b0c0d-0e0f-4011-8213-141516171819");
}

// Only the long polls are spared the total time limit, so a path must not pass for one by accident.
TEST(IsLongPollPath, AWaitParameterInTheQueryOnly) {
    const std::string list = "/api/v1/dms/d/messages";
    struct Case {
        std::string path;
        bool long_poll;
    };
    // The near misses each break one condition: "/api/v1/wait=25" has the text but no query, while
    // "await" and "waiting" merely contain the name. A plain page has a query without a wait
    // parameter.
    const Case cases[] = {
        {message_list_path(list, message_query::LongPollAfter{message_id}), true},
        {message_list_path(list, message_query::LongPollFromNow{}), true},
        {paths::long_poll(paths::signals(server_id)), true},
        {message_list_path(list, message_query::Page{20, message_id}), false},
        {"/api/v1/wait=25", false},
        {"/p?await=25", false},
        {"/p?limit=1&waiting=25", false},
        {"/p?", false},
        {"/p", false},
    };
    for (const Case& entry : cases) EXPECT_EQ(is_long_poll_path(entry.path), entry.long_poll) << entry.path;
}

// Parameter order is part of the expectation: limit, then before or after, then wait. The newest
// message is simply a page of one, and both long polls ask for up to 100 messages.
TEST(MessageListPath, EveryQueryForm) {
    const std::string list = "/api/v1/dms/d/messages";
    EXPECT_EQ(message_list_path(list, message_query::Page{20, std::nullopt}), list + "?limit=20");
    EXPECT_EQ(message_list_path(list, message_query::Page{20, message_id}),
              list + "?limit=20&before=0a0b0c0d-0e0f-4011-8213-141516171819");
    EXPECT_EQ(message_list_path(list, message_query::Newest{}), list + "?limit=1");
    EXPECT_EQ(message_list_path(list, message_query::LongPollAfter{message_id}),
              list + "?limit=100&after=0a0b0c0d-0e0f-4011-8213-141516171819&wait=25");
    EXPECT_EQ(message_list_path(list, message_query::LongPollFromNow{}), list + "?limit=100&wait=25");
    EXPECT_EQ(paths::long_poll(paths::signals(server_id)), std::string("/api/v1/servers/") + server_text + "/signals?wait=25");
}

TEST(Paths, IdentifiersAreLowerCaseHyphenatedText) {
    EXPECT_EQ(paths::server(server_id), std::string("/api/v1/servers/") + server_text);
    EXPECT_EQ(paths::voice_relay(server_id), std::string("/api/v1/channels/") + server_text + "/voice/relay");
    EXPECT_EQ(paths::screen_relay(server_id), std::string("/api/v1/channels/") + server_text + "/screen/relay");
    EXPECT_EQ(paths::dm_media(server_id), std::string("/api/v1/dm-media/") + server_text);
}

// Free text lands in exactly one path segment: nothing in it can add a segment, a query or a dot-segment.
TEST(PathSegment, InviteIdsAreEncodedAsOneSegment) {
    struct Case {
        std::string id;
        const char* segment;
    };
    // An id made up of dots alone has them encoded, but "../members/x" keeps its dots, because the
    // encoded slash already makes it an ordinary segment. The explicit length of 5 keeps the NUL
    // and the x after it in the string. Bytes outside ASCII are escaped one by one, so "é" becomes
    // %C3%A9.
    const Case cases[] = {
        {"b1f0c2a4-invite", "b1f0c2a4-invite"},
        {"Az09-._~", "Az09-._~"},
        {"../members/x", "..%2Fmembers%2Fx"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a b?c=d#e", "a%20b%3Fc%3Dd%23e"},
        {"100%", "100%25"},
        {"line\r\nbreak", "line%0D%0Abreak"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_segment(c.id), c.segment) << c.id;
        EXPECT_EQ(paths::invite(server_id, c.id), std::string("/api/v1/servers/") + server_text + "/invites/" + c.segment);
    }
    // An empty id would leave the path with an empty last segment, so it is refused.
    EXPECT_THROW(path_segment(""), Error);
}

TEST(Paths, MemberKeysMustBeValidPublicKeys) {
    const std::string key = SigningKey::generate().public_key_text();
    EXPECT_EQ(paths::member(server_id, key), std::string("/api/v1/servers/") + server_text + "/members/" + key);
    EXPECT_EQ(paths::ban(server_id, key), std::string("/api/v1/servers/") + server_text + "/bans/" + key);
    struct Case {
        std::string text;
        const char* error;
    };
    // Characters outside the alphabet fail in the decoder, before the length is looked at. The
    // empty text decodes to zero bytes and so gets the length error instead.
    const Case cases[] = {
        {"../../info", "public key is not valid base64url"},
        {key + "/x", "public key is not valid base64url"},
        {key + "?a=1", "public key is not valid base64url"},
        {"", "public key must contain 32 bytes"},
    };
    for (const auto& c : cases) {
        for (auto build : {paths::member, paths::ban}) {
            try {
                build(server_id, c.text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.error) << c.text;
            }
        }
    }
}

}  // namespace
}  // namespace kestrion::api

// How the records read replies: one table of refusals with their messages, and the inputs that must read.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/records/records.hpp"
#include "unit/records/sample_records.hpp"

namespace kestrion::protocol::testing {
namespace {

// The JSON quotes are part of the text, so it can be spliced in as a value as it stands. This is
// also the form a UUID is written back in, which lets the tests use U on the expected side too.
const std::string U = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
const std::string K = "\"O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik\"";

// One row of the refusal table. `record` only labels a failure; `read` must throw json::ReadError
// on `input`, and the error's message must equal `message` exactly, wording included.
struct RefusalCase {
    const char* record;
    // Type-erased, so that rows for different record types can share one array.
    std::function<void(std::string_view)> read;
    std::string input;
    std::string message;  // without the position
};

// Gives from_json_text<T> the one signature the table stores. The value read is dropped because a
// row is only about the error thrown.
template <typename T>
std::function<void(std::string_view)> as() {
    return [](std::string_view text) { (void)from_json_text<T>(text); };
}

// The number goes in unquoted and unchecked, exactly as spelled, so "1e3" or "65536" reaches the
// reader as that very token.
std::string presence(const std::string& online_for_seconds) {
    return "{\"server_id\":" + U + ",\"last_seen_at\":1,\"online_for_seconds\":" + online_for_seconds + "}";
}

// `tail` goes in before the closing brace and must bring its own leading comma. An empty tail
// leaves `unread_count` out, which reads as 0.
std::string channel(const std::string& tail) { return "{\"id\":" + U + ",\"name\":\"n\",\"kind\":\"text\"" + tail + "}"; }

// Leaves out `online`, which is required: member("") is the refusal for the missing field, and a
// test that wants a readable member has to pass a tail such as `,"online":true`.
std::string member(const std::string& tail) {
    return "{\"public_key\":" + K + ",\"display_name\":\"d\",\"role\":\"member\",\"banned\":false,\"joined_at\":1" +
           tail + "}";
}

// `attachment` is raw JSON, not a file name: an object, `null`, or a string with its own quotes to
// provoke a type error.
std::string message_with_attachment(const std::string& attachment) {
    return "{\"id\":" + U + ",\"channel_id\":" + U + ",\"sender_key\":" + K +
           ",\"sender_name\":\"s\",\"content\":\"c\",\"created_at\":1,\"attachment\":" + attachment + "}";
}

// Takes the number as text because some cases lie outside 64 bits and could not be passed as an
// integer. There is no `attachment` key at all, which the tests for absent fields rely on.
std::string message_created_at(const std::string& created_at) {
    return "{\"id\":" + U + ",\"channel_id\":" + U + ",\"sender_key\":" + K +
           ",\"sender_name\":\"s\",\"content\":\"c\",\"created_at\":" + created_at + "}";
}

// Builds an attachment object with one key left out. A name that matches no key, such as "",
// leaves all six in place and gives a complete attachment.
std::string attachment_without(const std::string& key) {
    std::string text = "{";
    for (const auto& [name, value] : std::initializer_list<std::pair<std::string, std::string>>{
             {"id", U}, {"filename", "\"f\""}, {"content_type", "\"image/png\""}, {"size", "1"},
             {"expires_at", "2"}, {"expired", "false"}}) {
        if (name == key) continue;
        // A length above 1 means a field already follows the brace. Testing the text rather than
        // the loop position keeps the commas right even when the first field, `id`, is the one
        // skipped.
        if (text.size() > 1) text += ",";
        text += "\"" + name + "\":" + value;
    }
    return text + "}";
}

// `settings` is raw JSON, so the nested record can be given in object form or in array form, such
// as `[1,1,1,-1,false]`.
std::string screen_session(const std::string& settings) {
    return "{\"channel_id\":" + U + ",\"broadcaster_key\":" + K + ",\"broadcaster_name\":\"b\",\"settings\":" +
           settings + ",\"started_at\":1,\"active_for_seconds\":2}";
}

// Here the inserted text sits in the middle of the object, so `granted` must end with a comma
// instead of starting with one; "" leaves the key out. `requested` is complete, so an error about
// a missing permission can only come from `granted`.
std::string remote_access(const std::string& granted) {
    return "{\"id\":" + U + ",\"server_id\":" + U + ",\"requester_key\":" + K + ",\"requester_name\":\"r\"," +
           "\"recipient_key\":" + K + ",\"recipient_name\":\"h\"," +
           "\"requested\":{\"keyboard\":true,\"mouse\":true,\"gamepad\":true}," + granted +
           "\"status\":\"pending\",\"created_at\":1,\"expires_at\":2}";
}

// The object around the arrays counts as a level too. With 126 arrays the text is 127 levels deep
// and reads; with 127 it is 128 deep and is refused, even though the arrays belong to an unknown
// key.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Positions in the UUID messages count characters from 1: `urn:uuid:` takes 9 and the UUID 36, so
// a wrong last digit is at 45. Groups count from 0, so group 4 is the fifth. In array form the
// defaulted fields at the end may be left off, but an optional one may not: a Member of 6 elements
// is refused, although the object form reads without `last_seen_at`.
TEST(RecordReader, Refusals) {
    // In the integer rows, a whole number out of range is an invalid value, while anything held as
    // floating point is an invalid type. So `1e3` is refused as 1000.0 despite being whole.
    // 9223372036854775808 is too large for i64 but still fits u64, so it is reported as an
    // integer; -9223372036854775809 and 18446744073709551616 fit neither and are reported as
    // floating point. 1e400 exceeds even a double and fails as a number.
    const RefusalCase cases[] = {
        // duplicate and missing fields
        {"Joined", as<Joined>(), "{\"server_id\":" + U + ",\"server_id\":" + U + "}", "duplicate field `server_id`"},
        {"Presence", as<Presence>(), "{\"server_id\":" + U + "}", "missing field `last_seen_at`"},
        {"ServerInfo", as<ServerInfo>(), R"({"server_version":"v","protocol_version":1,"minimum_protocol_version":1})",
         "missing field `capabilities`"},
        {"Member", as<Member>(), member(""), "missing field `online`"},
        {"Message", as<Message>(), message_with_attachment(attachment_without("content_type")),
         "missing field `content_type`"},
        {"MediaUploaded", as<MediaUploaded>(), "{}", "missing field `attachment`"},
        {"DmMessage", as<DmMessage>(), "{\"id\":" + U + ",\"conversation_id\":" + U + ",\"sender_key\":" + K +
                                           ",\"content\":\"c\"}",
         "missing field `created_at`"},
        {"Signal", as<Signal>(), "{\"id\":" + U + ",\"server_id\":" + U + ",\"sender_key\":" + K +
                                     ",\"kind\":\"offer\",\"payload\":\"p\",\"created_at\":1}",
         "missing field `expires_at`"},
        {"RemoteAccessRequest", as<RemoteAccessRequest>(),
         remote_access("\"granted\":{\"keyboard\":true,\"mouse\":false},"), "missing field `gamepad`"},
        // array form
        {"Member", as<Member>(), "[" + K + ",\"d\",\"member\",false,1,true]",
         "invalid length 6, expected struct Member with 7 elements"},
        {"MediaUploaded", as<MediaUploaded>(), "{\"attachment\":[" + U + "]}",
         "invalid length 2, expected struct Attachment with 6 elements"},
        {"DmConversation", as<DmConversation>(), "[" + U + "," + K + ",\"n\"]",
         "invalid length 3, expected struct DmConversation with 5 elements"},
        {"VoiceParticipant", as<VoiceParticipant>(), "[" + K + ",\"d\",1,2,false]",
         "invalid length 5, expected struct VoiceParticipant with 7 elements"},
        {"RemoteAccessRequest", as<RemoteAccessRequest>(),
         "[" + U + "," + U + "," + K + ",\"r\"," + K + ",\"h\",[true,true,true],null,\"pending\",1]",
         "invalid length 10, expected struct RemoteAccessRequest with 11 elements"},
        {"Joined", as<Joined>(), "[]", "invalid length 0, expected struct Joined with 1 element"},
        {"Joined", as<Joined>(), "[" + U + "," + U + "]", "trailing characters"},
        {"Joined", as<Joined>(), "[" + U + ",]", "trailing comma"},
        // wrong kinds
        {"Channel", as<Channel>(), channel(",\"unread_count\":null"), "invalid type: null, expected u64"},
        {"Channel", as<Channel>(), "{\"id\":" + U + ",\"name\":5}", "invalid type: integer `5`, expected a string"},
        {"ServerInfo", as<ServerInfo>(), "null", "invalid type: null, expected struct ServerInfo"},
        {"ServerInfo", as<ServerInfo>(),
         R"({"server_version":"v","protocol_version":1,"minimum_protocol_version":1,"capabilities":"voice"})",
         "invalid type: string \"voice\", expected a sequence"},
        {"ServerSummary list", as<std::vector<ServerSummary>>(), "{\"id\":" + U + "}",
         "invalid type: map, expected a sequence"},
        {"Message", as<Message>(), message_with_attachment("\"file\""),
         "invalid type: string \"file\", expected struct Attachment"},
        {"Message", as<Message>(), "{\"id\":5}", "invalid type: integer `5`, expected a formatted UUID string"},
        {"Member", as<Member>(), member(",\"online\":\"true\""),
         "invalid type: string \"true\", expected a boolean"},
        {"Joined", as<Joined>(), "true", "invalid type: boolean `true`, expected struct Joined"},
        {"Joined", as<Joined>(), "[[]]", "invalid type: sequence, expected a formatted UUID string"},
        // integer ranges
        {"Presence", as<Presence>(), presence("65536"), "invalid value: integer `65536`, expected u16"},
        {"Presence", as<Presence>(), presence("-1"), "invalid value: integer `-1`, expected u16"},
        {"Presence", as<Presence>(), presence("1.5"), "invalid type: floating point `1.5`, expected u16"},
        {"Presence", as<Presence>(), presence("1e3"), "invalid type: floating point `1000.0`, expected u16"},
        {"ServerInfo", as<ServerInfo>(), R"({"server_version":"v","protocol_version":70000})",
         "invalid value: integer `70000`, expected u16"},
        {"VoiceSession", as<VoiceSession>(), "{\"channel_id\":" + U + ",\"joined_at\":1,\"active_for_seconds\":65536}",
         "invalid value: integer `65536`, expected u16"},
        {"ScreenShareSession", as<ScreenShareSession>(),
         screen_session(R"({"width":1,"height":1,"fps":256,"bitrate_kbps":1,"system_audio":false})"),
         "invalid value: integer `256`, expected u8"},
        {"ScreenShareSession", as<ScreenShareSession>(),
         screen_session(R"({"width":65536,"height":1,"fps":1,"bitrate_kbps":1,"system_audio":false})"),
         "invalid value: integer `65536`, expected u16"},
        {"ScreenShareSession", as<ScreenShareSession>(), screen_session("[1,1,1,-1,false]"),
         "invalid value: integer `-1`, expected u32"},
        {"DmConversation", as<DmConversation>(), "[" + U + "," + K + ",\"n\",0,-1]",
         "invalid value: integer `-1`, expected u64"},
        {"Message", as<Message>(), message_created_at("9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"Message", as<Message>(), message_created_at("-9223372036854775809"),
         "invalid type: floating point `-9.223372036854776e18`, expected i64"},
        {"Channel", as<Channel>(), channel(",\"unread_count\":18446744073709551616"),
         "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {"Channel", as<Channel>(), channel(",\"unread_count\":1e400"), "number out of range"},
        // UUID texts
        {"Joined", as<Joined>(), R"({"server_id":"xyz"})", "UUID parsing failed: invalid character: found `x` at 1"},
        {"Joined", as<Joined>(), R"({"server_id":"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cX"})",
         "UUID parsing failed: invalid character: found `X` at 45"},
        {"Joined", as<Joined>(), R"({"server_id":"67e55044-10b1-426f-9247bb680e5fe0c8"})",
         "UUID parsing failed: invalid group count: expected 5, found 4"},
        {"Joined", as<Joined>(), R"({"server_id":"{67e55044-10b1-426f-9247-bb680e5fe0c}"})",
         "UUID parsing failed: invalid group length in group 4: expected 12, found 11"},
        {"Joined", as<Joined>(), R"({"server_id":"67e5504410b1426f9247bb680e5fe0c8a"})",
         "UUID parsing failed: invalid length: found 33"},
        {"Joined", as<Joined>(), R"({"server_id":""})", "UUID parsing failed: invalid length: found 0"},
        {"Joined", as<Joined>(), "{\"server_id\":\"67e55044-10b1-426f-9247-bb680e5fe0\u00e9\"}",
         "UUID parsing failed: invalid character: found `\u00e9` at 35"},
        // the text around the value, and its syntax
        {"Joined", as<Joined>(), "{\"server_id\":" + U + "} {\"server_id\":" + U + "}", "trailing characters"},
        {"Joined", as<Joined>(), "{\"server_id\":", "EOF while parsing a value"},
        {"Joined", as<Joined>(), "", "EOF while parsing a value"},
        {"Joined", as<Joined>(), "{\"x\":" + nested_arrays(127) + ",\"server_id\":" + U + "}",
         "recursion limit exceeded"},
        {"Joined", as<Joined>(), "{\"server_id\":" + U + ",\"x\":{\"y\":[1 2]}}", "expected `,` or `]`"},
    };
    for (const RefusalCase& test : cases) {
        // Several rows share a record name, so the input is needed to tell which one failed.
        SCOPED_TRACE(std::string(test.record) + ": " + test.input);
        // Reading without an error is a non-fatal failure, so the remaining rows still run. An
        // exception of another type is not caught here and ends the test at that row.
        try {
            test.read(test.input);
            ADD_FAILURE() << "read without error";
        } catch (const json::ReadError& error) {
            EXPECT_EQ(error.message(), test.message);
        }
    }
}

// Covers what stands in for a field that is not there: an optional one becomes empty, a defaulted
// one takes its default. Null counts as absent for the optional fields here, but not for
// `unread_count`, which the refusal table shows rejecting it.
TEST(RecordReader, AbsentOptionalAndDefaultedFields) {
    EXPECT_FALSE(from_json_text<Member>(member(",\"online\":true")).last_seen_at);
    EXPECT_FALSE(from_json_text<Member>(member(",\"online\":true,\"last_seen_at\":null")).last_seen_at);
    // A negative time is kept as it is. Comparing the optional with -3 also fails if it is empty.
    EXPECT_EQ(from_json_text<Member>(member(",\"online\":true,\"last_seen_at\":-3")).last_seen_at, -3);

    EXPECT_EQ(from_json_text<Channel>(channel("")).unread_count, 0u);
    // Array form with three of the four elements: the one left off is the defaulted
    // `unread_count`.
    EXPECT_EQ(from_json_text<Channel>("[" + U + ",\"n\",\"text\"]").unread_count, 0u);
    // The largest u64. One more no longer reads as an integer and is refused in the table above.
    EXPECT_EQ(from_json_text<Channel>(channel(",\"unread_count\":18446744073709551615")).unread_count,
              18446744073709551615u);

    // Four of five elements. The -7 lands in `created_at`, the fourth field, and the missing fifth
    // is `unread_count`; with three elements the required `created_at` would be gone and the read
    // refused.
    const DmConversation conversation = from_json_text<DmConversation>("[" + U + "," + K + ",\"n\",-7]");
    EXPECT_EQ(conversation.unread_count, 0u);
    EXPECT_EQ(conversation.created_at, -7);
    // A default filled in while reading is written out like a value that was sent, so the output
    // has a key the input lacked.
    EXPECT_EQ(to_compact_json(conversation),
              "{\"id\":" + U + ",\"peer_key\":" + K + ",\"peer_name\":\"n\",\"created_at\":-7,\"unread_count\":0}");

    // Six of seven elements: the closing `false` belongs to the sixth field, and `screen_sharing`
    // is the seventh, supplied by its default.
    const auto participant = from_json_text<VoiceParticipant>("[" + K + ",\"d\",1,2,true,false]");
    EXPECT_FALSE(participant.screen_sharing);
    EXPECT_TRUE(to_compact_json(participant).ends_with(",\"screen_sharing\":false}"));

    // Of the attachment's keys, `filename` has a fallback, the word "attachment", whereas leaving
    // out `content_type` is refused.
    const Message without_name = from_json_text<Message>(message_with_attachment(attachment_without("filename")));
    ASSERT_TRUE(without_name.attachment);
    EXPECT_EQ(without_name.attachment->filename, "attachment");
    EXPECT_FALSE(from_json_text<Message>(message_with_attachment("null")).attachment);
    EXPECT_FALSE(from_json_text<Message>(message_created_at("1")).attachment);

    // An absent `granted` and a null one must be indistinguishable after reading. Both are written
    // as an explicit null; the key is not dropped.
    const auto without_granted = from_json_text<RemoteAccessRequest>(remote_access(""));
    const auto null_granted = from_json_text<RemoteAccessRequest>(remote_access("\"granted\":null,"));
    EXPECT_FALSE(without_granted.granted);
    EXPECT_EQ(to_compact_json(without_granted), to_compact_json(null_granted));
    EXPECT_NE(to_compact_json(null_granted).find(",\"granted\":null,"), std::string::npos);

    EXPECT_EQ(from_json_text<Joined>("[" + U + "]").server_id, uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"));
}

TEST(RecordReader, AcceptsWhatTheRulesAllow) {
    // Unknown keys of every JSON kind, anywhere; white space around the value and a final line end.
    const auto joined = from_json_text<Joined>(" \r\n\t{\"a\":{\"b\":[1,{}]},\"server_id\":" + U +
                                               ",\"c\":[],\"d\":null,\"e\":-1.5e-3,\"f\":\"\\u00e9\",\"g\":true}\n");
    // `server_id` stands between unknown keys, so the reader has to skip whole values both before
    // and after it, nested ones included.
    EXPECT_EQ(joined.server_id.to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
    EXPECT_NO_THROW(from_json_text<Joined>("{\"x\":" + nested_arrays(126) + ",\"server_id\":" + U + "}"));

    // The four UUID forms, hex digits in either case, all write back as one text.
    for (const char* form : {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                             "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67e55044-10b1-426F-9247-bb680e5fe0c8"}) {
        SCOPED_TRACE(form);
        const auto read = from_json_text<Joined>(std::string("{\"server_id\":\"") + form + "\"}");
        EXPECT_EQ(to_compact_json(read), "{\"server_id\":" + U + "}");
    }

    // Boundaries of the narrow integers.
    EXPECT_EQ(from_json_text<Presence>(presence("65535")).online_for_seconds, 65535);
    // Each number but the height is the largest its type holds: 65535 for u16, 255 for u8,
    // 4294967295 for u32. Only `fps` is compared; the others are covered by the read not throwing.
    EXPECT_EQ(from_json_text<ScreenShareSession>(
                  screen_session(R"({"width":65535,"height":0,"fps":255,"bitrate_kbps":4294967295,"system_audio":true})"))
                  .settings.fps,
              255);

    // A kind word outside the table (or in another case) still reads as free text.
    const auto signal = from_json_text<Signal>("{\"id\":" + U + ",\"server_id\":" + U + ",\"sender_key\":" + K +
                                               ",\"kind\":\"OFFER\",\"payload\":\"p\",\"created_at\":1,\"expires_at\":2}");
    EXPECT_EQ(signal.kind, "OFFER");

    // A list frame of the server event stream, read from text; and an empty list.
    const auto servers = from_json_text<std::vector<ServerSummary>>(
        "[{\"id\":" + U + ",\"name\":\"a\",\"role\":\"owner\",\"display_name\":\"me\"},[" + U +
        ",\"b\",\"guest\",\"you\"]]");
    // The list mixes both forms, an object first and an array second. The size is asserted because
    // the next line indexes the second element.
    ASSERT_EQ(servers.size(), 2u);
    // In array form the role is the third element, after id and name.
    EXPECT_EQ(servers[1].role, "guest");
    EXPECT_TRUE(from_json_bytes<std::vector<Member>>(as_bytes("[]")).empty());
}

TEST(RecordReader, CopiesAreDeep) {
    // Held by pointer so that the original can be destroyed halfway through the test.
    auto original = std::make_unique<Message>(from_json_text<Message>(message_with_attachment(attachment_without(""))));
    const Message copy = *original;
    // From here on the copy must stand alone. If it shared the attachment with the original, the
    // checks below would read freed memory or find it gone.
    original.reset();
    ASSERT_TRUE(copy.attachment);
    EXPECT_EQ(copy.attachment->filename, "f");
    EXPECT_EQ(copy.content, "c");
}

}  // namespace
}  // namespace kestrion::protocol::testing

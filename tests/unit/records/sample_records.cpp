/*
 * Builds a table of sample records, keyed by name, with the texts each one is written as.
 * sample_forms() fills each record with awkward or extreme values and hands it to add(), which
 * stores the compact text, the dump(2) text and a function that reads the compact text back and
 * writes it again. Comparing that function's result with the compact text shows whether anything
 * is lost on the way. A name with a slash marks a variant of the same record, such as one with an
 * attachment or an empty list.
 */
#include "unit/records/sample_records.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kestrion::protocol::testing {
namespace {

constexpr const char* id_a = "67e55044-10b1-426f-9247-bb680e5fe0c8";
// Written in other text forms on purpose: they must come out lower-case and hyphenated.
constexpr const char* id_b = "00000000000000000000000000000000";
constexpr const char* id_c = "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}";
constexpr const char* key_a = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik";
// Includes `_` and `-`, which must pass through unchanged.
constexpr const char* key_b = "A_-0123456789abcdefghijklmnopqrstuvwxyzABCD";
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
// Does not fit a signed 64-bit integer: a writer that went through one would print -1 instead of
// 18446744073709551615.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Values go by position: id, filename, content type, size, expiry, expired flag. The last three
// sit at their extremes or set, so a narrowed number shows up in the text.
Attachment attachment() { return {uuid(id_c), tricky, "image/png", u64_max, i64_max, true}; }

// Only `granted` varies, so the samples made here differ in that one field, either null or a set
// of permissions.
RemoteAccessRequest remote_access_request(std::optional<ControlPermissions> granted) {
    return {uuid(id_a), uuid(id_b), key_a, tricky, key_b, "host", {true, true, false}, granted,
            "pending",  1700000000, 1700000300};
}

// Works for single records and for vectors of them alike. A name used twice would replace the
// earlier entry without notice, so names must be unique.
template <typename T>
void add(std::map<std::string, WrittenForms>& forms, const std::string& name, const T& value) {
    const std::string compact = to_compact_json(value);
    // The function holds its own copy of the text because it runs after add() has returned. It
    // also fixes T, so a caller can repeat the round trip without knowing the record type.
    forms[name] = {compact, to_json_value(value).dump(2),
                   [compact] { return to_compact_json(from_json_text<T>(compact)); }};
}

}  // namespace

// Throws on a text that does not parse, so a mistyped sample id stops the test instead of
// dereferencing an empty optional.
Uuid uuid(const char* text) {
    const auto parsed = Uuid::parse(text);
    if (!parsed) throw std::invalid_argument(text);
    return *parsed;
}

std::map<std::string, WrittenForms> sample_forms() {
    std::map<std::string, WrittenForms> forms;
    add(forms, "ServerInfo", ServerInfo{tricky, 65535, 0, {"voice", tricky}});
    add(forms, "ServerInfo/empty", ServerInfo{"", 1, 1, {}});
    add(forms, "CreateServer", CreateServer{tricky, "me"});
    add(forms, "ServerCreated", ServerCreated{uuid(id_a), "code", "https://example.invalid/join/code", i64_min});
    add(forms, "ServerSummary", ServerSummary{uuid(id_a), tricky, "owner", "me"});
    add(forms, "JoinServer", JoinServer{"code", tricky});
    add(forms, "Joined", Joined{uuid(id_c)});
    add(forms, "RenameServer", RenameServer{tricky});
    std::string every_ascii_byte;
    // Starts at byte 0, which a C string literal could not carry into the record, and stops at
    // 0x7f because a lone byte from 0x80 up is not valid UTF-8.
    for (int byte = 0; byte < 0x80; ++byte) every_ascii_byte.push_back(static_cast<char>(byte));
    add(forms, "RenameServer/ascii", RenameServer{every_ascii_byte});
    add(forms, "UpdateProfile", UpdateProfile{tricky});
    add(forms, "CreateInvite", CreateInvite{});
    add(forms, "CreateInvite/48", CreateInvite{48});
    add(forms, "InviteCreated", InviteCreated{"code", tricky, -1});
    // The first field is plain text here, not a Uuid, so words that are no UUID must survive the
    // round trip.
    add(forms, "InviteSummary", InviteSummary{"not-a-uuid " + tricky, 0, false, key_a});
    add(forms, "Member", Member{key_a, tricky, "admin", false, 1, true, std::nullopt});
    add(forms, "Member/seen", Member{key_b, "b", "member", true, 2, false, i64_min});
    add(forms, "SetMemberRole", SetMemberRole{tricky});
    add(forms, "Presence", Presence{uuid(id_a), 1700000000, 65535});
    add(forms, "Channel", Channel{uuid(id_a), tricky, "voice", u64_max});
    add(forms, "CreateChannel", CreateChannel{tricky, ChannelKind::voice});
    add(forms, "CreateChannel/text", CreateChannel{"general", ChannelKind::text});
    add(forms, "Message", Message{uuid(id_a), uuid(id_b), key_a, "alice", tricky, 1700000000, std::nullopt});
    add(forms, "Message/attachment", Message{uuid(id_a), uuid(id_b), key_a, "alice", "", -5, attachment()});
    add(forms, "SendMessage", SendMessage{tricky, std::nullopt});
    add(forms, "SendMessage/attachment", SendMessage{"see", uuid(id_c)});
    add(forms, "MediaUploaded", MediaUploaded{attachment()});
    add(forms, "DmConversation", DmConversation{uuid(id_a), key_b, tricky, 0, 0});
    add(forms, "StartDm", StartDm{key_b});
    add(forms, "DmMessage", DmMessage{uuid(id_a), uuid(id_b), key_a, tricky, i64_max, std::nullopt});
    add(forms, "DmMessage/attachment", DmMessage{uuid(id_a), uuid(id_b), key_a, "x", 0, attachment()});
    add(forms, "SendSignal", SendSignal{key_b, SignalKind::ice_candidate, "enc-v1:" + tricky});
    // The kind is free text in Signal, unlike the enum in SendSignal, so its mixed case must be
    // kept.
    add(forms, "Signal", Signal{uuid(id_a), uuid(id_b), key_a, "Voice_Key_Request", tricky, 1, 2});
    add(forms, "VoiceSession", VoiceSession{uuid(id_a), -1, 65535});
    add(forms, "VoiceParticipant", VoiceParticipant{key_a, tricky, 10, 11, true, false, false});
    add(forms, "UpdateVoiceState", UpdateVoiceState{false, true});
    add(forms, "StartScreenShare", StartScreenShare{{65535, 0, 255, 4294967295u, true}});
    add(forms, "ScreenShareSession",
        ScreenShareSession{uuid(id_a), key_a, tricky, {1920, 1080, 30, 6000, false}, 1700000000, 0});
    add(forms, "CreateRemoteAccessRequest", CreateRemoteAccessRequest{key_b, {true, false, true}});
    add(forms, "RespondRemoteAccessRequest", RespondRemoteAccessRequest{false, {false, false, false}});
    add(forms, "UpdateRemoteAccessPermissions", UpdateRemoteAccessPermissions{{false, true, false}});
    add(forms, "RemoteAccessRequest", remote_access_request(std::nullopt));
    add(forms, "RemoteAccessRequest/granted", remote_access_request(ControlPermissions{true, false, false}));
    add(forms, "RemoteAccessRequest/list",
        std::vector<RemoteAccessRequest>{remote_access_request(std::nullopt),
                                         remote_access_request(ControlPermissions{false, true, true})});
    // An empty list carries no element to deduce from, so the vector's type is spelled out.
    add(forms, "ServerSummary/empty list", std::vector<ServerSummary>{});
    return forms;
}

}  // namespace kestrion::protocol::testing

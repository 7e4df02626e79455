// The record reader over every record type of the server interface. Must never crash, leak or throw
// anything but a refusal; whatever it accepts must write compactly and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "protocol/records/records.hpp"

namespace {

using namespace kestrion::protocol;

using AllRecords = std::tuple<Channel, CreateChannel, Attachment, Message, SendMessage, MediaUploaded, DmConversation,
                              StartDm, DmMessage, ControlPermissions, CreateRemoteAccessRequest,
                              RespondRemoteAccessRequest, UpdateRemoteAccessPermissions, RemoteAccessRequest,
                              ServerInfo, CreateServer, ServerCreated, ServerSummary, JoinServer, Joined,
                              RenameServer, UpdateProfile, CreateInvite, InviteCreated, InviteSummary, Member,
                              SetMemberRole, Presence, SendSignal, Signal, VoiceSession, VoiceParticipant,
                              UpdateVoiceState, ScreenShareSettings, StartScreenShare, ScreenShareSession,
                              std::vector<Message>, std::vector<Member>, std::vector<Signal>>;

template <typename Record>
void read_and_write_back(std::string_view text) {
    kestrion::fuzz::refusals_allowed([&] {
        const auto record = kestrion::json::from_json_text<Record>(text);
        const std::string compact = to_compact_json(record);
        const auto again = kestrion::json::from_json_text<Record>(compact);
        kestrion::fuzz::check(to_compact_json(again) == compact, "an accepted record reads back unchanged");
        (void)to_json_value(record);
    });
}

template <std::size_t... Index>
void read_as(std::size_t choice, std::string_view text, std::index_sequence<Index...>) {
    ((choice == Index ? read_and_write_back<std::tuple_element_t<Index, AllRecords>>(text) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the record type, so one corpus explores them all.
    constexpr std::size_t type_count = std::tuple_size_v<AllRecords>;
    read_as(data[0] % type_count, kestrion::fuzz::text_of(data + 1, size - 1), std::make_index_sequence<type_count>{});
    return 0;
}

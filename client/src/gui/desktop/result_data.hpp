#pragma once
// What jobs, the event-stream watchers and the channel long poll hand to the UI thread. The variants
// keep their fixed order; `index()` of the variant is the variant's number.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/desktop/form_request.hpp"
#include "gui/desktop/screen.hpp"
#include "gui/desktop/settings_files.hpp"
#include "gui/desktop/status_notes.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/records/server_records.hpp"
#include "protocol/records/voice_records.hpp"
#include "updater/check.hpp"

namespace kestrion::gui {

// The bundle of one periodic background sync.
struct SyncBundle {
    std::optional<std::pair<Uuid, std::vector<protocol::Channel>>> server_channels;
    std::vector<std::pair<Uuid, std::vector<protocol::Message>>> channel_pages;
    std::set<Uuid> sent_full;   // the channels of those pages the server sent full (message_pages.hpp)
    std::optional<std::vector<protocol::RemoteAccessRequest>> remote_access_requests;
    std::vector<std::pair<Uuid, std::vector<protocol::VoiceParticipant>>> voice_participants;
    // The server the round was for (the one selected as it began).
    std::optional<Uuid> server;
    // The voice channel whose membership the sync renewed, if any.
    std::optional<Uuid> renewed_voice;
};

// The outgoing message (outbox.hpp) a send's answer stands for: 0 for a message that came otherwise
// (the event stream). `found_stored`: the job found the server held it from an earlier attempt whose
// answer was lost, and did not post it again (or, for "Edit", did not give it back).
struct SentFor {
    std::uint64_t outgoing = 0;
    bool found_stored = false;
};

struct ResultData {
    struct Servers { std::vector<protocol::ServerSummary> servers; };                          // 0
    struct Channels { Uuid server; std::vector<protocol::Channel> channels; };                 // 1
    // A page of messages says whether the server sent it full (message_pages.hpp); pages of several
    // conversations name those it sent full.
    struct Messages { Uuid channel; std::vector<protocol::Message> page; bool sent_full = false; };  // 2
    struct MessageSent { Uuid channel; protocol::Message message; SentFor sent_for{}; };        // 3
    // An older page names the message it was asked before: it goes in front only of that message.
    struct OlderMessages {                                                                      // 4
        Uuid channel;
        Uuid before;
        std::vector<protocol::Message> page;
        bool sent_full = false;
    };
    struct DmConversations { std::vector<protocol::DmConversation> conversations; };           // 5
    struct DmMessagesByConversation {                                                           // 6
        std::map<Uuid, std::vector<protocol::DmMessage>> pages;
        std::set<Uuid> sent_full = {};
    };
    struct PrefetchedMessages {                                                                 // 7
        std::vector<std::pair<Uuid, std::vector<protocol::Message>>> pages;
        std::set<Uuid> sent_full = {};
    };
    struct OlderDmMessages {                                                                    // 8
        Uuid conversation;
        Uuid before;
        std::vector<protocol::DmMessage> page;
        bool sent_full = false;
    };
    struct LiveMessages {                                                                        // 9
        std::vector<protocol::Message> messages;
        std::uint64_t generation = 0;
        Uuid channel;
        std::optional<Uuid> cursor;
    };
    struct DmMessage { protocol::DmMessage message; SentFor sent_for{}; };                     // 10
    struct LiveServers { std::vector<protocol::ServerSummary> servers; };                      // 11
    struct WatchFailed {                                                                        // 12
        std::string text;
        std::uint64_t generation = 0;
        ReadFailure failure = ReadFailure::refused;
    };
    // Lists and invites of a server carry the server they belong to.
    // A read for the names' sake (told apart in rows and lists) leaves the Members window as it is.
    // `listed`: the read went through (a quiet one that failed says so, and nothing else).
    struct Members {                                                                            // 13
        std::vector<protocol::Member> members;
        Uuid server{};
        bool opens_window = true;
        bool listed = true;
    };
    struct VoiceParticipants { Uuid channel; std::vector<protocol::VoiceParticipant> participants; };  // 14
    // A join's and a leave's answer carry the number of the call they were started for.
    struct VoiceJoined {                                                                        // 15
        Uuid channel;
        std::vector<protocol::VoiceParticipant> participants;
        std::uint64_t call = 0;
        // The join did not go through: why (the first of its requests that failed). `previous`: the
        // channel it was to leave first, whose membership may still stand (the join failed, or that
        // leave was refused).
        std::optional<std::string> failure = std::nullopt;
        std::optional<Uuid> previous = std::nullopt;
        // The join of ours got an answer (a lost one leaves the membership to the worker's own join),
        // and the list after it was read (otherwise the next sync brings it).
        bool confirmed = true;
        bool listed = true;
    };
    struct VoiceLeft { Uuid channel; std::uint64_t call = 0; };                                 // 16
    struct RemoteAccessRequests { std::vector<protocol::RemoteAccessRequest> requests; Uuid server{}; };  // 17
    struct InviteCreated { protocol::InviteCreated invite; Uuid server{}; };                     // 18
    struct DmStarted { protocol::DmConversation conversation; };                               // 19
    struct BackgroundSync { SyncBundle bundle; };                                              // 20
    struct UpdateAvailable { updater::Available available; };                                  // 21
    struct NoUpdate {};                                                                         // 22
    struct UpdateCheckResult {                                                                  // 23
        std::optional<updater::Available> available;
        std::optional<std::string> error;
    };
    struct MediaLoaded {                                                                        // 24
        Uuid media;
        std::size_t width = 0;
        std::size_t height = 0;
        std::vector<std::uint8_t> rgba;   // straight alpha, rows top to bottom
    };
    struct MediaFailed { Uuid media; };                                                         // 25
    struct UpdateInstalled {};                                                                  // 26
    struct DirectPeerFound { std::string address; Uuid request; };                             // 27
    // What the user's own change did, for the lists to show it at once: a conversation marked read,
    // a remote-access request as the server holds it after the answer.
    struct Notice {                                                                             // 28
        std::string text;
        std::optional<Uuid> read_conversation = std::nullopt;
        std::optional<protocol::RemoteAccessRequest> changed_request = std::nullopt;
        // The server a join or a create of Add a server made the user a member or owner of.
        std::optional<Uuid> made_server = std::nullopt;
    };
    // The requests of the running remote-control sessions as the server holds them now, each with its
    // id; none for one the server no longer has. A request the server could not be asked about is left out.
    struct ControlSessions {                                                                    // 29
        std::vector<std::pair<Uuid, std::optional<protocol::RemoteAccessRequest>>> requests;
    };
    // The look before "Edit" of a message that may have reached the server found no copy of it there.
    struct NotStored { std::uint64_t outgoing = 0; };                                           // 30
    // An attempt of an ending asked until done: the paths the server has not ended yet.
    struct EndingAnswered { std::uint64_t repair = 0; std::vector<std::string> standing; };    // 31
    // An attempt of the direct messages' re-read after a break: the list when it was read, the first
    // pages read, and what is still to read (the list, the conversations whose page failed).
    struct DirectReread {                                                                       // 32
        std::uint64_t repair = 0;
        std::uint64_t breaks_seen = 0;
        std::optional<std::vector<protocol::DmConversation>> conversations;
        std::map<Uuid, std::vector<protocol::DmMessage>> pages;
        std::set<Uuid> sent_full;
        bool list_unread = false;
        std::set<Uuid> pages_unread;
    };
    // The files of unsent messages (unsent_file_keeper.hpp): what a look took over from desktops that
    // ended (as its take-over `taken`, 0 for none), and how a save of the outbox as it was at `version`
    // went.
    struct UnsentRestored {                                                                      // 33
        std::vector<UnsentMessageRecord> records;
        std::optional<std::string> failure;
        std::optional<std::string> moved_aside;
        std::uint64_t taken = 0;
        // Why records read are not yet kept or their files taken over (unsent_messages_file.hpp).
        std::optional<std::string> unkept;
        // The size of each file of the records, read on the files' thread (none: unknown).
        std::map<std::string, std::uint64_t> file_sizes;
    };
    struct UnsentSaved {                                                                         // 34
        std::uint64_t version = 0;
        std::optional<std::string> failure;
        std::optional<std::string> moved_aside;
    };
    // How a write of one of the desktop's own files went (settings_writer.hpp): its file, its number as
    // asked, and why it failed.
    struct SettingWritten {                                                                      // 35
        std::string file;
        std::uint64_t number = 0;
        std::optional<std::string> failure;
    };
    // The size of a file chosen to be sent, read off the frame thread (0: unknown).
    struct FileSized {                                                                           // 36
        std::uint64_t outgoing = 0;
        std::uint64_t bytes = 0;
    };

    using Variant = std::variant<Servers, Channels, Messages, MessageSent, OlderMessages, DmConversations,
                                 DmMessagesByConversation, PrefetchedMessages, OlderDmMessages, LiveMessages,
                                 DmMessage, LiveServers, WatchFailed, Members, VoiceParticipants, VoiceJoined,
                                 VoiceLeft, RemoteAccessRequests, InviteCreated, DmStarted, BackgroundSync,
                                 UpdateAvailable, NoUpdate, UpdateCheckResult, MediaLoaded, MediaFailed,
                                 UpdateInstalled, DirectPeerFound, Notice, ControlSessions, NotStored,
                                 EndingAnswered, DirectReread, UnsentRestored, UnsentSaved, SettingWritten,
                                 FileSized>;

    Variant value;
    // The form whose request this answers, if any.
    std::optional<Form> form = std::nullopt;
    // The state whose note a success of this job ends (JobPlace::note).
    std::optional<NoteOf> settles = std::nullopt;

    template <typename Alternative>
        requires std::is_constructible_v<Variant, Alternative&&>
    ResultData(Alternative&& alternative) : value(std::forward<Alternative>(alternative)) {}

    std::size_t index() const { return value.index(); }
};

static_assert(std::variant_size_v<ResultData::Variant> == 37);

// A page of a channel's or a conversation's messages on its way: its newest page (no `before`) or the
// one before a message. Read in the background (the sync, the prefetch) or for the screen it names.
struct PageRequest {
    Screen conversation;
    std::optional<Uuid> before;
    bool background = false;
    bool operator==(const PageRequest&) const = default;
};

// A message on the server that may be the copy of an outgoing one: its id and its stamp.
struct PossibleCopy {
    Uuid id;
    std::int64_t created_at = 0;
};

// A failed send: the outgoing message it was to deliver (outbox.hpp), which stays with the user, and
// whether its request broke off once sent, so that the server may hold it all the same.
struct SendFailure {
    std::uint64_t outgoing = 0;
    bool maybe_stored = false;
    // The look found a message of its words that may be its copy, for the user to decide about.
    std::optional<PossibleCopy> may_be_copy = std::nullopt;
};

// A failed job: the messages of its error, outermost first, the first on one bounded line. The status
// line shows only the first.
struct JobError {
    std::vector<std::string> chain;
    std::optional<SendFailure> send_failure = std::nullopt;
    // A job cut short on purpose (it gave way to one still wanted, or the window closes): the status
    // line is left as it is.
    bool silent = false;
    // The pages the job was reading, which are on their way no more; and the screen it served, whose
    // failure is news only while that screen is shown.
    std::vector<PageRequest> pages = {};
    std::optional<Screen> served = std::nullopt;
    // The form whose request failed, if any: it says why.
    std::optional<Form> form = std::nullopt;
    // The state the failure is a note of (JobPlace::note).
    std::optional<NoteOf> note = std::nullopt;
    // Whether the server answered with a refusal, or not at all.
    ReadFailure failure = ReadFailure::refused;
    // The server the job was about: its failure is news only while that server is the selected one.
    std::optional<Uuid> server = std::nullopt;

    const std::string& message() const;
    // From the exception being handled; call only inside a catch block.
    static JobError current();
};

// One value of the result channel.
using JobResult = std::variant<ResultData, JobError>;

}  // namespace kestrion::gui

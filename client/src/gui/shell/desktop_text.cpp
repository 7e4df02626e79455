/*
 * Finds the texts inside job results and hands them to the fonts' notes, with the route through
 * each type settled at compile time. `ResultTextNotes::saw` visits the result, `ResultText` picks
 * the members to look at, and `note_value` goes down through containers and record field tables
 * until it reaches strings or messages. Messages leave that path for functions of their own, which
 * choose the glyph styles and the order. The free functions at the end cover text that comes in no
 * result: the desktop's own fields and typed characters.
 */
#include "gui/shell/desktop_text.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/frame_events.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {
namespace {

template <typename T>
void note_value(const T& value, GlyphNotes& fonts);

// Message bodies are drawn in the body style only; everything else may be in any style.
template <typename MessageRecord>
void note_message(const MessageRecord& message, GlyphNotes& fonts) {
    // Compiled in only for record types that have the member, so one template serves both kinds of
    // message.
    if constexpr (requires { message.sender_name; }) fonts.note(message.sender_name, GlyphUse::every_style);
    fonts.note(message.content, GlyphUse::body);
    if (message.attachment) fonts.note(message.attachment->filename, GlyphUse::every_style);
}

// Oldest first, so that where the glyph budget runs out the newest messages keep their characters.
template <typename MessageRecord>
void note_messages(const std::vector<MessageRecord>& messages, GlyphNotes& fonts) {
    // Pointers are sorted rather than records: the caller's page keeps its order and no message is
    // copied. They stay valid because the vector outlives this call.
    std::vector<const MessageRecord*> in_order;
    in_order.reserve(messages.size());
    for (const MessageRecord& message : messages) in_order.push_back(&message);
    // A page whose times run 3, 1, 2 is noted as 1, 2, 3; messages of equal time keep their order
    // in the page.
    std::stable_sort(in_order.begin(), in_order.end(),
                     [](const MessageRecord* left, const MessageRecord* right) { return left->created_at < right->created_at; });
    for (const MessageRecord* message : in_order) note_message(*message, fonts);
}

// These traits match the standard containers with their default parameters only. A map with its
// own comparator, for instance, is no `IsMap`, and `note_value` would not walk through its items.
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V>
struct IsMap<std::map<K, V>> : std::true_type {};

// Every text of a value, through the field tables of its records; numbers, keys and ids need no glyph.
template <typename T>
void note_value(const T& value, GlyphNotes& fonts) {
    // The order of the branches matters: messages and vectors of them are tested before the
    // general vector and record branches, which would note bodies in every style and pages in the
    // order they came. A type that fits no branch compiles to nothing, so a new kind of container
    // is passed over without an error.
    if constexpr (std::is_same_v<T, std::string>) {
        fonts.note(value, GlyphUse::every_style);
    } else if constexpr (std::is_same_v<T, protocol::Message> || std::is_same_v<T, protocol::DmMessage>) {
        note_message(value, fonts);
    } else if constexpr (std::is_same_v<T, std::vector<protocol::Message>> ||
                         std::is_same_v<T, std::vector<protocol::DmMessage>>) {
        note_messages(value, fonts);
    } else if constexpr (IsVector<T>::value) {
        for (const auto& item : value) note_value(item, fonts);
    } else if constexpr (IsOptional<T>::value) {
        if (value) note_value(*value, fonts);
    } else if constexpr (IsPair<T>::value) {
        note_value(value.first, fonts);
        note_value(value.second, fonts);
    } else if constexpr (IsMap<T>::value) {
        for (const auto& [key, item] : value) note_value(item, fonts);
    } else if constexpr (json::DeclaresRecord<T>) {
        // The null pointer only carries the type that selects the field table. Each field's member
        // pointer is then applied to `value`, and the call recurses, so records nested in records
        // or containers are reached too.
        std::apply([&](const auto&... field) { (note_value(value.*(field.member), fonts), ...); },
                   json_record(static_cast<const T*>(nullptr)).fields);
    }
}

// The results that carry text, member by member; the rest carry none.
struct ResultText {
    GlyphNotes& fonts;

    void operator()(const ResultData::Servers& r) const { note_value(r.servers, fonts); }
    void operator()(const ResultData::Channels& r) const { note_value(r.channels, fonts); }
    void operator()(const ResultData::Messages& r) const { note_value(r.page, fonts); }
    void operator()(const ResultData::MessageSent& r) const { note_value(r.message, fonts); }
    void operator()(const ResultData::OlderMessages& r) const { note_value(r.page, fonts); }
    void operator()(const ResultData::DmConversations& r) const { note_value(r.conversations, fonts); }
    void operator()(const ResultData::DmMessagesByConversation& r) const { note_value(r.pages, fonts); }
    void operator()(const ResultData::PrefetchedMessages& r) const { note_value(r.pages, fonts); }
    void operator()(const ResultData::OlderDmMessages& r) const { note_value(r.page, fonts); }
    void operator()(const ResultData::LiveMessages& r) const { note_value(r.messages, fonts); }
    void operator()(const ResultData::DmMessage& r) const { note_value(r.message, fonts); }
    void operator()(const ResultData::LiveServers& r) const { note_value(r.servers, fonts); }
    void operator()(const ResultData::WatchFailed& r) const { note_value(r.text, fonts); }
    void operator()(const ResultData::Members& r) const { note_value(r.members, fonts); }
    void operator()(const ResultData::VoiceParticipants& r) const { note_value(r.participants, fonts); }
    void operator()(const ResultData::VoiceJoined& r) const { note_value(r.participants, fonts); }
    void operator()(const ResultData::RemoteAccessRequests& r) const { note_value(r.requests, fonts); }
    void operator()(const ResultData::InviteCreated& r) const { note_value(r.invite, fonts); }
    void operator()(const ResultData::DmStarted& r) const { note_value(r.conversation, fonts); }
    // The bundle is not walked as a whole: a part added to it that carries text needs a line of
    // its own here.
    void operator()(const ResultData::BackgroundSync& r) const {
        note_value(r.bundle.server_channels, fonts);
        note_value(r.bundle.channel_pages, fonts);
        note_value(r.bundle.remote_access_requests, fonts);
        note_value(r.bundle.voice_participants, fonts);
    }
    void operator()(const ResultData::UpdateAvailable& r) const { note_value(r.available.version, fonts); }
    void operator()(const ResultData::UpdateCheckResult& r) const {
        if (r.available) note_value(r.available->version, fonts);
        note_value(r.error, fonts);
    }
    void operator()(const ResultData::Notice& r) const {
        note_value(r.text, fonts);
        note_value(r.changed_request, fonts);
    }
    // An exact overload above wins over this template, which takes every other result. A new
    // result that carries text therefore still compiles without an overload, but its text goes
    // unnoted until it gets one.
    template <typename Textless>
    void operator()(const Textless&) const {}
};

}  // namespace

void ResultTextNotes::saw(const ResultData& result) { std::visit(ResultText{fonts_}, result.value); }

void note_starting_text(const Desktop& desktop, GlyphNotes& fonts) {
    fonts.note(desktop.display_name, GlyphUse::every_style);
    fonts.note(desktop.join_invite, GlyphUse::every_style);
    fonts.note(desktop.new_server_name, GlyphUse::every_style);
}

void note_desktop_lines(const Desktop& desktop, GlyphNotes& fonts) {
    if (desktop.status) fonts.note(*desktop.status, GlyphUse::every_style);
    if (desktop.audio_error) fonts.note(*desktop.audio_error, GlyphUse::every_style);
    for (const auto& device : desktop.input_devices) fonts.note(device, GlyphUse::every_style);
    for (const auto& device : desktop.output_devices) fonts.note(device, GlyphUse::every_style);
}

// Typed characters go through `note_typed` rather than `note`, so that their glyphs are treated as
// the user's own and not as text merely met. Events other than text are skipped.
void note_typed_text(const FrameInput& input, FontRebuilder& fonts) {
    for (const FrameEvent& event : input.events)
        if (const auto* text = std::get_if<TextEvent>(&event)) fonts.note_typed(text->character);
}

}  // namespace kestrion::gui

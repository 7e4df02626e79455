#include "gui/shell/desktop_text.hpp"

#include <variant>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/font_rebuilder.hpp"
#include "gui/shell/frame_events.hpp"

namespace kestrion::gui {
namespace {

// Message bodies are drawn in the body style; everything else may be in any style.
template <typename MessageRecord>
void note_messages(const std::vector<MessageRecord>& messages, FontRebuilder& fonts) {
    for (const MessageRecord& message : messages) {
        fonts.note(message.content, GlyphUse::body);
        if (message.attachment) fonts.note(message.attachment->filename);
    }
}

}  // namespace

void note_desktop_text(const Desktop& desktop, FontRebuilder& fonts) {
    for (const auto& server : desktop.servers) {
        fonts.note(server.name);
        fonts.note(server.display_name);
    }
    for (const auto& channel : desktop.channels) fonts.note(channel.name);
    for (const auto& member : desktop.members) fonts.note(member.display_name);
    for (const auto& participant : desktop.voice_participants) fonts.note(participant.display_name);
    for (const auto& conversation : desktop.dm_conversations) fonts.note(conversation.peer_name);
    for (const auto& message : desktop.messages) fonts.note(message.sender_name);
    note_messages(desktop.messages, fonts);
    note_messages(desktop.dm_messages, fonts);
    for (const auto& [screen, draft] : desktop.drafts) fonts.note(draft, GlyphUse::body);
    for (const auto& device : desktop.input_devices) fonts.note(device);
    for (const auto& device : desktop.output_devices) fonts.note(device);
    for (const std::string* field : {&desktop.switcher_query, &desktop.search_query, &desktop.display_name,
                                     &desktop.join_invite, &desktop.server_name_input, &desktop.new_channel_name})
        fonts.note(*field);
    if (desktop.status) fonts.note(*desktop.status);
    if (desktop.audio_error) fonts.note(*desktop.audio_error);
    if (desktop.created_invite) fonts.note(*desktop.created_invite);
}

void note_typed_text(const FrameInput& input, FontRebuilder& fonts) {
    for (const FrameEvent& event : input.events)
        if (const auto* text = std::get_if<TextEvent>(&event)) fonts.note(text->character);
}

}  // namespace kestrion::gui

// The result loop: drains the result channel once per frame without waiting and applies each value in
// arrival order. The handlers of the variants are in poll_messages.cpp and poll_other_results.cpp.

#include <algorithm>
#include <chrono>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

// A finished job wakes the loop itself; this repaint only keeps the frames coming while nothing else
// happens, and no more often than that, so a job that hangs does not keep a core busy drawing.
constexpr std::chrono::milliseconds pending_jobs_repaint{1000};

// The answers that no pending job waits for: the long polls' and the file threads' (which wake the loop
// themselves).
bool is_uncounted_answer(const ResultData& result) {
    return std::holds_alternative<ResultData::LiveMessages>(result.value) ||
           std::holds_alternative<ResultData::WatchFailed>(result.value) ||
           std::holds_alternative<ResultData::UnsentRestored>(result.value) ||
           std::holds_alternative<ResultData::UnsentSaved>(result.value) ||
           std::holds_alternative<ResultData::SettingWritten>(result.value);
}

// What the server itself answered: a read, a change, an event of its streams. The files of our own, the
// pictures decoded, the update manifest's host and the direct peers are not the server.
bool is_servers_answer(const ResultData& result) {
    if (const auto* listed = std::get_if<ResultData::Members>(&result.value)) return listed->listed;
    return std::holds_alternative<ResultData::Servers>(result.value) ||
           std::holds_alternative<ResultData::Channels>(result.value) ||
           std::holds_alternative<ResultData::Messages>(result.value) ||
           std::holds_alternative<ResultData::MessageSent>(result.value) ||
           std::holds_alternative<ResultData::OlderMessages>(result.value) ||
           std::holds_alternative<ResultData::DmConversations>(result.value) ||
           std::holds_alternative<ResultData::DmMessagesByConversation>(result.value) ||
           std::holds_alternative<ResultData::PrefetchedMessages>(result.value) ||
           std::holds_alternative<ResultData::OlderDmMessages>(result.value) ||
           std::holds_alternative<ResultData::LiveMessages>(result.value) ||
           std::holds_alternative<ResultData::DmMessage>(result.value) ||
           std::holds_alternative<ResultData::LiveServers>(result.value) ||
           std::holds_alternative<ResultData::VoiceParticipants>(result.value) ||
           std::holds_alternative<ResultData::RemoteAccessRequests>(result.value) ||
           std::holds_alternative<ResultData::InviteCreated>(result.value) ||
           std::holds_alternative<ResultData::DmStarted>(result.value) ||
           std::holds_alternative<ResultData::BackgroundSync>(result.value);
}

}  // namespace

std::vector<protocol::Message> unique_messages(std::vector<protocol::Message> messages) {
    return first_of_each_id_sorted(std::move(messages));
}

std::vector<protocol::DmMessage> unique_dm_messages(std::vector<protocol::DmMessage> messages) {
    return first_of_each_id_sorted(std::move(messages));
}

void Desktop::lower_pending_jobs() {
    if (pending_jobs > 0) --pending_jobs;
}

void Desktop::poll() {
    // Before the values: a stream's message that came after a break must find the lists told of it.
    notice_direct_stream_breaks();
    while (auto received = result_receiver.try_receive()) {
        if (auto* error = std::get_if<JobError>(&*received)) {
            lower_pending_jobs();
            if (error->form && settle_called_off(*error->form, nullptr)) continue;
            if (error->form) settle_form(*error->form, error);
            apply_failure(*error);
            continue;
        }
        auto& result = std::get<ResultData>(*received);
        if (!is_uncounted_answer(result)) lower_pending_jobs();
        if (result.form && settle_called_off(*result.form, &result)) continue;
        if (result.form) settle_form(*result.form, nullptr);
        if (result.settles) withdraw_note(*result.settles);
        if (is_servers_answer(result)) status_notes.server_answered(status);
        settle_outgoing(result);
        // What an action on a server said stays the note of the server's business.
        const auto* notice = std::get_if<ResultData::Notice>(&result.value);
        const bool action_word = result.settles == NoteOf::server_action && notice != nullptr && !notice->text.empty();
        apply(std::move(result));
        if (action_word && status) say_note(NoteOf::server_action, *status);
    }
    confirm_stored_copies();
    start_waiting_sends();
    follow_outbox_count();
    save_unsent_messages();
    start_waiting_refreshes();
    start_due_repairs();
    // However many new things one batch brought, it makes one sound.
    if (event_sound_due_) {
        event_sound_due_ = false;
        play_sfx(voice_settings.sound_effects);
    }
    if (pending_jobs != 0) services.gui->request_repaint_after(pending_jobs_repaint);
}

void Desktop::apply_failure(const JobError& error) {
    bool shown_page_gave_way = false;
    for (const PageRequest& page : error.pages) {
        page_ended(page);
        shown_page_gave_way = shown_page_gave_way ||
                              (error.silent && !page.before && !page.background && page.conversation == screen);
    }
    // A first page that gave way while its screen was left behind, and the user is back there: while no
    // page has placed the screen's list, it is asked for again, or the screen would wait for a page no
    // one asks for (the road back found this one still on its way and asked for none).
    const bool shown_placed = screen.is_channel() ? messages.known() : dm_messages.known();
    if (shown_page_gave_way && !shown_placed && !closing_since) load_shown_conversation();
    // A page read in the background, or one for a screen the user has left, fails without a word.
    const bool background = !error.pages.empty() && std::all_of(error.pages.begin(), error.pages.end(),
                                                                [](const PageRequest& page) { return page.background; });
    // So is one about a server the user has left: what it says belongs to that server.
    const bool place_left = (error.served && *error.served != screen) ||
                            (error.server && (error.server != selected_server || servers_called_off.contains(*error.server)));
    // A send's failure is told with its message, or not at all when the message has gone meanwhile.
    if (error.send_failure) {
        keep_unsent(*error.send_failure, error.message());
    } else if (error.silent || background || place_left) {
        // Nothing to tell.
    } else if (error.note) {
        say_note(*error.note, error.message(), error.failure);
    } else {
        status = error.message();
    }
}

void Desktop::apply(ResultData result) {
    if (services.result_observer) services.result_observer->saw(result);
    std::visit([this](auto&& payload) { on_result(std::move(payload)); }, std::move(result.value));
}

void Desktop::sound_event() { event_sound_due_ = true; }

void Desktop::play_sfx(bool enabled) {
    if (enabled && services.sound) services.sound->play();
}

}  // namespace kestrion::gui

// The attempts of what is asked until done (repairs.hpp): the endings of what the server holds of the
// user, and the direct messages' re-read after their stream broke. The first attempt goes at once;
// each answer says what still stands, and that alone is asked again after the schedule's pause.

#include <algorithm>
#include <chrono>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

constexpr const char* direct_reread_text = "reading your direct messages again";

std::chrono::milliseconds repaint_in(std::chrono::steady_clock::duration remaining) {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(remaining), std::chrono::milliseconds(1));
}

void start_ending_attempt(Desktop& desktop, RepairId repair, ServerEnding ending) {
    desktop.user_task([repair, ending = std::move(ending)](const rest::HttpClient& client, const SigningKey& key,
                                                           const std::string& base_url) -> ResultData {
        return ResultData::EndingAnswered{repair, run_ending(client, key, base_url, ending)};
    });
}

// The list (when asked) and the first page of each conversation, each request on its own: what one
// of them could not read is left for the next attempt, and what the others read is applied now.
ResultData::DirectReread read_direct_again(ResultData::DirectReread asked, const rest::HttpClient& client,
                                           const SigningKey& key, const std::string& base_url) {
    std::set<Uuid> to_read = std::exchange(asked.pages_unread, {});
    if (asked.list_unread) {
        try {
            asked.conversations = Desktop::api<std::vector<protocol::DmConversation>>(
                client, key, base_url, rest::Method::get, std::string(rest::paths::dms));
            asked.list_unread = false;
            for (const auto& conversation : *asked.conversations) to_read.insert(conversation.id);
        } catch (const std::exception&) {
            (void)JobError::current();   // for the debug log
            asked.pages_unread = std::move(to_read);
            return asked;
        }
    }
    for (const Uuid& conversation : to_read) {
        try {
            const std::string path = rest::message_list_path(
                rest::paths::dm_messages(conversation), rest::message_query::Page{message_page_size, std::nullopt});
            auto page = sent_page(
                Desktop::api<std::vector<protocol::DmMessage>>(client, key, base_url, rest::Method::get, path),
                conversation);
            asked.pages[conversation] = std::move(page.kept);
            if (page.sent_full) asked.sent_full.insert(conversation);
        } catch (const std::exception&) {
            (void)JobError::current();
            asked.pages_unread.insert(conversation);
        }
    }
    return asked;
}

void start_direct_reread_attempt(Desktop& desktop, RepairId repair) {
    ResultData::DirectReread asked{.repair = repair,
                                   .breaks_seen = desktop.direct_stream_failures_seen,
                                   .conversations = std::nullopt,
                                   .pages = {},
                                   .list_unread = desktop.direct_reread_list,
                                   .pages_unread = desktop.direct_reread_pages};
    desktop.user_task([asked = std::move(asked)](const rest::HttpClient& client, const SigningKey& key,
                                                 const std::string& base_url) -> ResultData {
        return read_direct_again(asked, client, key, base_url);
    });
}

}  // namespace

void Desktop::end_on_server(std::vector<ServerEnding> endings) {
    for (ServerEnding& ending : endings) end_on_server_then(std::move(ending), {});
}

void Desktop::end_on_server_then(ServerEnding ending, std::function<void()> then) {
    const RepairId repair = repairs.add(ending.shown, services.clock->now());
    pending_endings.emplace(repair, PendingEnding{std::move(ending), std::move(then)});
    start_due_repairs();
}

void Desktop::keep_on_server(const std::string& path) {
    for (auto& [repair, pending] : pending_endings) std::erase(pending.ending.paths, path);
}

void Desktop::reread_direct_messages() {
    direct_reread_list = true;
    if (!direct_reread) direct_reread = repairs.add(direct_reread_text, services.clock->now());
    start_due_repairs();
}

void Desktop::start_due_repairs() {
    const auto now = services.clock->now();
    for (const RepairId repair : repairs.take_due(now)) {
        if (repair == direct_reread) {
            start_direct_reread_attempt(*this, repair);
        } else if (const auto pending = pending_endings.find(repair); pending != pending_endings.end()) {
            start_ending_attempt(*this, repair, pending->second.ending);
        }
    }
    if (const auto due = repairs.next_due()) services.gui->request_repaint_after(repaint_in(*due - now));
}

std::vector<ServerEnding> Desktop::endings_not_done() const {
    std::vector<ServerEnding> endings;
    for (const auto& [repair, pending] : pending_endings) {
        if (!pending.ending.paths.empty()) endings.push_back(pending.ending);
    }
    return endings;
}

void Desktop::on_result(ResultData::EndingAnswered&& result) {
    const auto pending = pending_endings.find(result.repair);
    if (pending == pending_endings.end()) return;
    // A path made anew meanwhile was taken out of the ending: it is not to be ended by this answer's word.
    std::erase_if(result.standing, [&](const std::string& path) {
        return std::find(pending->second.ending.paths.begin(), pending->second.ending.paths.end(), path) ==
               pending->second.ending.paths.end();
    });
    if (!result.standing.empty()) {
        pending->second.ending.paths = std::move(result.standing);
        repairs.failed(result.repair, services.clock->now());
        show_repair_status();
        return;
    }
    const std::function<void()> then = std::move(pending->second.then);
    pending_endings.erase(pending);
    repairs.finish(result.repair);
    show_repair_status();
    if (then) then();
}

void Desktop::on_result(ResultData::DirectReread&& result) {
    if (result.repair != direct_reread) return;
    if (result.conversations) apply_dm_conversations(std::move(*result.conversations));
    if (!result.pages.empty()) {
        on_result(ResultData::DmMessagesByConversation{std::move(result.pages), std::move(result.sent_full)});
    }
    // A break after the attempt began left its lists behind again: they are read once more.
    const bool broke_since = direct_stream_failures_seen != result.breaks_seen;
    direct_reread_list = result.list_unread || broke_since;
    direct_reread_pages = std::move(result.pages_unread);
    if (direct_reread_list || !direct_reread_pages.empty()) {
        repairs.failed(result.repair, services.clock->now());
    } else {
        repairs.finish(result.repair);
        direct_reread.reset();
    }
    show_repair_status();
}

void Desktop::show_repair_status() {
    if (auto line = repair_status_line(repairs)) {
        say_note(NoteOf::repairs, std::move(*line));
    } else {
        withdraw_note(NoteOf::repairs);
    }
}

}  // namespace kestrion::gui

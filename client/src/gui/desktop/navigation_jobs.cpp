// The loading jobs of navigation and of the result loop. Each request goes through `Desktop::api`; the
// first failing request is the job's error and nothing else is sent.

#include <map>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {
namespace {

namespace net = kestrion::api;
using net::HttpClient;
using net::Method;

// Every page is asked for with the same `message_page_size`. Without `before` the path names no
// boundary and asks for the first page; the older-page jobs pass the id of the message to read
// back from.
std::string page_path(const std::string& list_path, std::optional<Uuid> before = std::nullopt) {
    return net::message_list_path(list_path, net::message_query::Page{message_page_size, before});
}

// A page of the channel or conversation `list_path` names, as the desktop keeps it.
template <typename Record>
SentPage<Record> fetch_page(const HttpClient& client, const SigningKey& key, const std::string& url,
                            const std::string& list_path, const Uuid& conversation,
                            std::optional<Uuid> before = std::nullopt) {
    // `sent_page` turns the fetched records into the `kept` messages and the `sent_full` flag,
    // which the page jobs then put into their results.
    return sent_page(Desktop::api<std::vector<Record>>(client, key, url, Method::get, page_path(list_path, before)),
                     conversation);
}

// A page for the screen it names: it gives way once the user is elsewhere, and is on its way until its
// value or its error is applied.
JobPlace page_place(const PageRequest& page) { return JobPlace{.serves = page.conversation, .pages = {page}}; }

// The list refreshes themselves; their callers go through the desktop's coalescing.
void run_server_list_job(Desktop& desktop) {
    // The handle to the fallback's outcome is taken here, before the task is handed over, and
    // captured by the job, so the job reports through it without touching `desktop`.
    desktop.task(
        [outcome = desktop.live_updates.fallback.outcome()](const HttpClient& client, const SigningKey& key,
                                                            const std::string& url) -> ResultData {
            ResultData::Servers servers = Desktop::server_list(client, key, url);
            // Reached only once `server_list` has returned, so a failed request leaves the outcome
            // as it was.
            outcome->succeeded = true;
            return servers;
        },
        JobPlace{.running = desktop.server_list_refresh.running(), .note = NoteOf::server_list});
}

void run_dm_list_job(Desktop& desktop) {
    desktop.task(
        [](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            return ResultData::DmConversations{Desktop::api<std::vector<protocol::DmConversation>>(
                client, key, url, Method::get, std::string(net::paths::dms))};
        },
        desktop.dm_list_refresh.running());
}

// `running` comes from the caller because there is one refresh per server, kept in
// `channel_list_refreshes`. The server id is captured by value, so the job does not depend on the
// caller's reference, and it goes into the result to tell whose channels these are.
void run_channel_list_job(Desktop& desktop, const Uuid& server, const JobRunning& running) {
    desktop.task(
        [server](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            return ResultData::Channels{server, Desktop::api<std::vector<protocol::Channel>>(
                                                    client, key, url, Method::get, net::paths::channels(server))};
        },
        JobPlace{.running = running, .server = server});
}

// One job loads the first pages of several conversations, one request after another, and hands
// over one result. With A, B and C, a failure on B means C is not asked for and A's page is not
// delivered either, since `pages` is returned only at the end.
void run_dm_first_pages_job(Desktop& desktop, std::vector<Uuid> conversations) {
    std::vector<PageRequest> requests;
    // Each page is marked as started before the job is handed over, and the same requests go into
    // the `JobPlace`, so the marks and the job name the same pages. This loop must stay ahead of
    // the task, whose capture moves `conversations` away.
    for (const Uuid& conversation : conversations) {
        requests.push_back(PageRequest{Screen::Dm(conversation), std::nullopt});
        desktop.page_started(requests.back());
    }
    desktop.task(
        [conversations = std::move(conversations)](const HttpClient& client, const SigningKey& key,
                                                   const std::string& url) -> ResultData {
            ResultData::DmMessagesByConversation pages;
            for (const Uuid& conversation : conversations) {
                auto page = fetch_page<protocol::DmMessage>(client, key, url, net::paths::dm_messages(conversation),
                                                            conversation);
                pages.pages[conversation] = std::move(page.kept);
                // Absence from `sent_full` is how a page that was not full is told; its messages
                // are in `pages` either way.
                if (page.sent_full) pages.sent_full.insert(conversation);
            }
            return pages;
        },
        JobPlace{.running = desktop.dm_first_pages_refresh.running(), .pages = std::move(requests)});
}

// One mark stands for every message shown before it left.
void run_dm_read_mark_job(Desktop& desktop, const Uuid& conversation, const JobRunning& running) {
    // Goes as a background task and brings no records back: `read_conversation` in the result
    // tells which conversation was marked.
    desktop.background_task(
        [conversation](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            Desktop::api_empty(client, key, url, Method::post, net::paths::dm_read(conversation));
            return ResultData::Notice{.text = "", .read_conversation = conversation};
        },
        running);
}

}  // namespace

void Desktop::start_channel_list_job(const Uuid& server) {
    // Indexing creates the refresh on a server's first request. Each server has its own, so a list
    // on its way for one does not hold back another's.
    CoalescedRefresh<std::monostate>& refresh = channel_list_refreshes[server];
    // `request` says whether a job should start now; otherwise the request is left for
    // `start_waiting_refreshes` to take.
    if (refresh.request({})) run_channel_list_job(*this, server, refresh.running());
}

void Desktop::start_dm_first_pages_job(std::vector<Uuid> conversations) {
    // The argument is moved into the refresh, so the job must be built from what `request` gives
    // back. When it gives back nothing, no job starts here.
    if (auto now = dm_first_pages_refresh.request(std::move(conversations))) {
        run_dm_first_pages_job(*this, std::move(*now));
    }
}

void Desktop::start_dm_read_mark_job(const Uuid& conversation) {
    CoalescedRefresh<std::monostate>& marks = dm_read_marks[conversation];
    if (marks.request({})) run_dm_read_mark_job(*this, conversation, marks.running());
}

void Desktop::refresh_dms() {
    if (dm_list_refresh.request({})) run_dm_list_job(*this);
}

// Works from its arguments alone, so it can be called inside a job, as `run_server_list_job` does,
// without a `Desktop` at hand.
ResultData::Servers Desktop::server_list(const HttpClient& client, const SigningKey& key, const std::string& base_url) {
    return ResultData::Servers{api<std::vector<protocol::ServerSummary>>(client, key, base_url, Method::get,
                                                                         std::string(net::paths::servers))};
}

void Desktop::refresh_servers() {
    if (server_list_refresh.request({})) run_server_list_job(*this);
}

// Starts what was asked for while it could not go at once. Each `take_waiting` is asked
// separately, so one call may start several jobs, or none. The run functions are called directly,
// because going through the start functions would put a new request to a refresh whose waiting one
// has just been taken.
void Desktop::start_waiting_refreshes() {
    if (server_list_refresh.take_waiting()) run_server_list_job(*this);
    if (dm_list_refresh.take_waiting()) run_dm_list_job(*this);
    for (auto& [server, refresh] : channel_list_refreshes) {
        if (refresh.take_waiting()) run_channel_list_job(*this, server, refresh.running());
    }
    if (auto conversations = dm_first_pages_refresh.take_waiting()) {
        run_dm_first_pages_job(*this, std::move(*conversations));
    }
    for (auto& [conversation, marks] : dm_read_marks) {
        // A mark that waited still needs its own request, as the earlier one does not cover
        // messages shown after it left.
        if (marks.take_waiting()) run_dm_read_mark_job(*this, conversation, marks.running());
    }
}

// Not coalesced: each call hands over its own job. In the result the server follows the list,
// whereas `Channels` takes it first.
void Desktop::refresh_controls(const Uuid& server) {
    task([server](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
        return ResultData::RemoteAccessRequests{api<std::vector<protocol::RemoteAccessRequest>>(
                                                    client, key, url, Method::get,
                                                    net::paths::server_remote_access(server)),
                                                server};
    });
}

void Desktop::start_first_channel_page_job(const Uuid& channel) {
    const PageRequest page{Screen::Channel(channel), std::nullopt};
    // The check and the mark both come before the task, so a second call for a page already on its
    // way returns without sending anything.
    if (page_in_flight(page)) return;
    page_started(page);
    task(
        [channel](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            // The page is read before the read mark is posted, so a failed fetch leaves the
            // channel unmarked.
            auto fetched =
                fetch_page<protocol::Message>(client, key, url, net::paths::channel_messages(channel), channel);
            // A page whose read mark failed is not shown: the job reports the failure instead.
            api_empty(client, key, url, Method::post, net::paths::channel_read(channel));
            return ResultData::Messages{channel, std::move(fetched.kept), fetched.sent_full};
        },
        page_place(page));
}

void Desktop::start_dm_page_job(const Uuid& conversation) {
    const PageRequest page{Screen::Dm(conversation), std::nullopt};
    if (page_in_flight(page)) return;
    page_started(page);
    task(
        [conversation](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            auto fetched = fetch_page<protocol::DmMessage>(client, key, url, net::paths::dm_messages(conversation),
                                                           conversation);
            // A single page travels in the same result type as the job for many first pages, as a
            // map with one entry. No read mark is posted here, unlike for a channel; DM marks have
            // their own job.
            ResultData::DmMessagesByConversation pages;
            pages.pages[conversation] = std::move(fetched.kept);
            if (fetched.sent_full) pages.sent_full.insert(conversation);
            return pages;
        },
        page_place(page));
}

// Neither coalesced nor given a place: each call hands over one request, and the channel id in the
// result tells whose participants they are.
void Desktop::start_voice_participants_job(const Uuid& channel) {
    task([channel](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
        return ResultData::VoiceParticipants{channel, api<std::vector<protocol::VoiceParticipant>>(
                                                          client, key, url, Method::get, net::paths::voice(channel))};
    });
}

void Desktop::start_older_channel_page_job(const Uuid& channel, const Uuid& before) {
    // `before` is part of the page's identity as well as of its path, so this request is distinct
    // from the one for the channel's first page.
    const PageRequest page{Screen::Channel(channel), before};
    if (page_in_flight(page)) return;
    page_started(page);
    task(
        [channel, before](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            auto fetched =
                fetch_page<protocol::Message>(client, key, url, net::paths::channel_messages(channel), channel, before);
            // `before` goes back with the messages, so the receiver can tell which point in the
            // history they precede. Unlike the first page, an older one posts no read mark.
            return ResultData::OlderMessages{channel, before, std::move(fetched.kept), fetched.sent_full};
        },
        page_place(page));
}

void Desktop::start_older_dm_page_job(const Uuid& conversation, const Uuid& before) {
    const PageRequest page{Screen::Dm(conversation), before};
    if (page_in_flight(page)) return;
    page_started(page);
    task(
        [conversation, before](const HttpClient& client, const SigningKey& key, const std::string& url) -> ResultData {
            auto fetched = fetch_page<protocol::DmMessage>(client, key, url, net::paths::dm_messages(conversation),
                                                           conversation, before);
            // An older DM page comes as one list with its `before`, not in the by-conversation map
            // that carries the first pages.
            return ResultData::OlderDmMessages{conversation, before, std::move(fetched.kept), fetched.sent_full};
        },
        page_place(page));
}

}  // namespace kestrion::gui

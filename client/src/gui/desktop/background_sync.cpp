// The periodic background sync, its renewals, and the two jobs of the start: the first pages of the
// recent channels, and the update check. The renewals are a job of their own lane, each request bounded
// and on its own, beside the round's reads and pages, never behind them: a server slow to give lists
// or pages holds up neither presence nor the voice membership.
#include <algorithm>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "updater/check.hpp"
#include "updater/update_settings.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

constexpr std::string_view voice_kind = "voice";
// Each renewal gives up after this long: the next ones of the round still go well before the server
// lets the membership lapse.
constexpr std::chrono::milliseconds renewal_request_limit{10'000};

struct SyncContext {
    std::optional<Uuid> selected_server;
    std::optional<Uuid> joined_voice;
    bool muted = false;
    bool deafened = false;
};

// The job's client with every limit at most `limit`, still cut short with the job.
rest::HttpClient limited_to(const rest::HttpClient& client, std::chrono::milliseconds limit) {
    const rest::HttpTimeouts usual = client.timeouts();
    const rest::HttpTimeouts bounded{std::min(usual.connect, limit), std::min(usual.idle, limit),
                                     std::min(usual.total, limit)};
    return rest::HttpClient(bounded).cancelled_by(client.cancel_source());
}

// One renewal: a refusal or a silent server is for the debug log, and the next renewal asks again.
template <typename Request>
void renew(Request request) {
    try {
        request();
    } catch (const std::exception&) {
        (void)JobError::current();
    }
}

// What the server lets lapse, each request on its own and bounded: none waits on a read, nor on
// another renewal that failed. The membership counts as renewed once asked: a renewal whose answer
// was lost may have made it anew all the same.
SyncBundle run_renewals(const SyncContext& context, const rest::HttpClient& job_client, const SigningKey& key,
                        const std::string& base_url) {
    const rest::HttpClient client = limited_to(job_client, renewal_request_limit);
    SyncBundle bundle;
    bundle.server = context.selected_server;
    if (context.selected_server) {
        const Uuid server = *context.selected_server;
        renew([&] {
            (void)Desktop::api<protocol::Presence>(client, key, base_url, rest::Method::post,
                                                   rest::paths::presence(server));
        });
    }
    if (context.joined_voice) {
        const std::string path = rest::paths::voice(*context.joined_voice);
        bundle.renewed_voice = context.joined_voice;
        renew([&] { (void)Desktop::api<protocol::VoiceSession>(client, key, base_url, rest::Method::post, path); });
        renew([&] {
            (void)Desktop::api<protocol::VoiceSession>(
                client, key, base_url, rest::Method::patch, path,
                rest::json(protocol::UpdateVoiceState{.muted = context.muted, .deafened = context.deafened}));
        });
    }
    if (context.selected_server) {
        const Uuid server = *context.selected_server;
        renew([&] {
            bundle.remote_access_requests = Desktop::api<std::vector<protocol::RemoteAccessRequest>>(
                client, key, base_url, rest::Method::get, rest::paths::server_remote_access(server));
        });
    }
    return bundle;
}

// The reads of the round, in one job: any failed request fails it, and nothing it read is kept.
SyncBundle run_sync_reads(const Uuid& server, const rest::HttpClient& client, const SigningKey& key,
                          const std::string& base_url) {
    SyncBundle bundle;
    bundle.server = server;
    bundle.server_channels.emplace(server, Desktop::api<std::vector<protocol::Channel>>(
                                               client, key, base_url, rest::Method::get, rest::paths::channels(server)));
    for (const protocol::Channel& channel : bundle.server_channels->second) {
        if (channel.kind != voice_kind) continue;
        bundle.voice_participants.emplace_back(
            channel.id, Desktop::api<std::vector<protocol::VoiceParticipant>>(client, key, base_url, rest::Method::get,
                                                                               rest::paths::voice(channel.id)));
    }
    return bundle;
}

enum class BackgroundRead { sync, prefetch };

// A recent channel's first page, read in the background: a page of its own, with a short limit, whose
// failure says nothing (the next round asks again).
void start_background_page_job(Desktop& desktop, const Uuid& channel, BackgroundRead read) {
    const PageRequest page{Screen::Channel(channel), std::nullopt, true};
    if (desktop.page_in_flight(page)) return;
    desktop.page_started(page);
    desktop.task(
        [channel, read, limit = desktop.background_page_limit](const rest::HttpClient& client, const SigningKey& key,
                                                               const std::string& base_url) -> ResultData {
            const std::string path = rest::message_list_path(rest::paths::channel_messages(channel),
                                                             rest::message_query::Page{message_page_size, std::nullopt});
            auto fetched = sent_page(Desktop::api<std::vector<protocol::Message>>(
                                         limited_to(client, limit), key, base_url, rest::Method::get, path),
                                     channel);
            if (read == BackgroundRead::prefetch) {
                ResultData::PrefetchedMessages prefetched{{{channel, std::move(fetched.kept)}}};
                if (fetched.sent_full) prefetched.sent_full.insert(channel);
                return prefetched;
            }
            SyncBundle pages;
            pages.channel_pages.emplace_back(channel, std::move(fetched.kept));
            if (fetched.sent_full) pages.sent_full.insert(channel);
            return ResultData::BackgroundSync{std::move(pages)};
        },
        JobPlace{.serves = page.conversation, .pages = {page}});
}

}  // namespace

void Desktop::schedule_background_sync() {
    if (selected_server) {
        task(
            [server = *selected_server](const rest::HttpClient& client, const SigningKey& key,
                                        const std::string& base_url) -> ResultData {
                return ResultData::BackgroundSync{run_sync_reads(server, client, key, base_url)};
            },
            JobPlace{.lane = JobLane::background,
                     .running = background_sync_running,
                     .note = NoteOf::sync_round,
                     .server = *selected_server});
    }
    for (const Uuid& channel : recent_text_channels) start_background_page_job(*this, channel, BackgroundRead::sync);
}

void Desktop::schedule_renewals() {
    SyncContext context{selected_server, renewable_voice_membership(), muted, deafened};
    const std::optional<Uuid> server = selected_server;
    task(
        [context = std::move(context)](const rest::HttpClient& client, const SigningKey& key,
                                       const std::string& base_url) -> ResultData {
            return ResultData::BackgroundSync{run_renewals(context, client, key, base_url)};
        },
        JobPlace{.lane = JobLane::renewals, .running = renewals_running, .server = server});
}

void Desktop::start_prefetch_job(std::vector<Uuid> channels) {
    for (const Uuid& channel : channels) start_background_page_job(*this, channel, BackgroundRead::prefetch);
}

// A build without a release verification key cannot verify any manifest, so its check can only fail;
// that is the build's setting, not news for the user at every start.
void Desktop::start_update_check_job() {
    background_task([](const rest::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        const updater::UpdateSettings settings = updater::build_update_settings();
        std::optional<updater::Available> found;
        try {
            run_on_own_runtime([&]() -> boost::asio::awaitable<void> { found = co_await updater::check(settings); });
        } catch (...) {
            if (settings.public_key.empty()) return ResultData::NoUpdate{};
            throw;
        }
        if (found) return ResultData::UpdateAvailable{std::move(*found)};
        return ResultData::NoUpdate{};
    });
}

}  // namespace kestrion::gui

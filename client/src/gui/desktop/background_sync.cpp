// The periodic background sync and the two jobs of the start: the first pages of the recent channels,
// and the update check.
#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "updater/check.hpp"
#include "updater/update_settings.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// The first page of a channel as the sync and the prefetch fetch it.
constexpr std::uint8_t first_page_size = 20;
constexpr std::string_view voice_kind = "voice";

struct SyncContext {
    std::optional<Uuid> selected_server;
    std::optional<Uuid> joined_voice;
    bool muted = false;
    bool deafened = false;
    std::vector<Uuid> recent_text_channels;
};

std::vector<protocol::Message> first_page(const rest::HttpClient& client, const SigningKey& key,
                                          const std::string& base_url, const Uuid& channel) {
    const std::string path = rest::message_list_path(rest::paths::channel_messages(channel),
                                                     rest::message_query::Page{first_page_size, std::nullopt});
    return kept_page(Desktop::api<std::vector<protocol::Message>>(client, key, base_url, rest::Method::get, path),
                     channel, first_page_size);
}

// Any failed request fails the whole run: it throws, and nothing fetched so far is kept.
SyncBundle run_sync(const SyncContext& context, const rest::HttpClient& client, const SigningKey& key,
                    const std::string& base_url) {
    SyncBundle bundle;
    if (context.selected_server) {
        const Uuid& server = *context.selected_server;
        (void)Desktop::api<protocol::Presence>(client, key, base_url, rest::Method::post,
                                               rest::paths::presence(server));
        bundle.server_channels.emplace(server, Desktop::api<std::vector<protocol::Channel>>(
                                                   client, key, base_url, rest::Method::get,
                                                   rest::paths::channels(server)));
    }
    for (const Uuid& channel : context.recent_text_channels) {
        bundle.channel_pages.emplace_back(channel, first_page(client, key, base_url, channel));
    }
    if (context.selected_server) {
        bundle.remote_access_requests = Desktop::api<std::vector<protocol::RemoteAccessRequest>>(
            client, key, base_url, rest::Method::get, rest::paths::server_remote_access(*context.selected_server));
    }
    if (context.joined_voice) {
        const std::string path = rest::paths::voice(*context.joined_voice);
        bundle.renewed_voice = context.joined_voice;
        (void)Desktop::api<protocol::VoiceSession>(client, key, base_url, rest::Method::post, path);
        (void)Desktop::api<protocol::VoiceSession>(
            client, key, base_url, rest::Method::patch, path,
            rest::json(protocol::UpdateVoiceState{.muted = context.muted, .deafened = context.deafened}));
    }
    if (bundle.server_channels) {
        for (const protocol::Channel& channel : bundle.server_channels->second) {
            if (channel.kind != voice_kind) continue;
            bundle.voice_participants.emplace_back(
                channel.id, Desktop::api<std::vector<protocol::VoiceParticipant>>(
                                client, key, base_url, rest::Method::get, rest::paths::voice(channel.id)));
        }
    }
    return bundle;
}

}  // namespace

void Desktop::schedule_background_sync() {
    SyncContext context{selected_server, renewable_voice_membership(), muted, deafened, recent_text_channels};
    background_task(
        [context = std::move(context)](const rest::HttpClient& client, const SigningKey& key,
                                       const std::string& base_url) -> ResultData {
            return ResultData::BackgroundSync{run_sync(context, client, key, base_url)};
        },
        background_sync_running);
}

void Desktop::start_prefetch_job(std::vector<Uuid> channels) {
    background_task([channels = std::move(channels)](const rest::HttpClient& client, const SigningKey& key,
                                                     const std::string& base_url) -> ResultData {
        ResultData::PrefetchedMessages prefetched;
        for (const Uuid& channel : channels) {
            try {
                prefetched.pages.emplace_back(channel, first_page(client, key, base_url, channel));
            } catch (const std::exception&) {
                // A channel whose page fails is left out; the restore shows it once it loads.
            }
        }
        return prefetched;
    });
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

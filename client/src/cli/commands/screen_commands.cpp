/*
 * Connects the relay screen commands to the screen-share code: each handler bundles the HTTP
 * client, identity and base URL into a server context, awaits one share or watch coroutine and
 * prints its result. The two viewing handlers first look up the channel's screen session, while
 * the two sending handlers start directly from the command's video settings.
 */
#include "cli/commands/screen_commands.hpp"

#include "api/voice_endpoints.hpp"
#include "cli/print_document.hpp"
#include "screen_share/relay_share.hpp"
#include "screen_share/relay_watch.hpp"
#include "screen_share/video_relay.hpp"

namespace kestrion::cli {
namespace {

screen_share::ServerContext server_of(const RunContext& context) {
    return {context.http, context.identity, context.base_url};
}

// Serves ShareDesktop and PublishVideo, which carry the same five fields. They are passed by
// position, so 1280 by 720 with the first two swapped would still compile and ask for 720 by 1280.
template <typename Command>
protocol::ScreenShareSettings settings_of(const Command& command) {
    return {command.width, command.height, command.fps, command.bitrate_kbps, command.system_audio};
}

// A viewer only starts once the channel's screen session can be read: otherwise no player is started
// and no output file created.
boost::asio::awaitable<void> require_screen_session(const RunContext& context, const Uuid& channel) {
    co_await api::screen_share(context.http, context.identity, context.base_url, channel);
}

}  // namespace

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ShareDesktop& command) {
    const auto server = server_of(context);
    print_document(co_await screen_share::share_desktop(server, command.channel_id, settings_of(command)));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::WatchScreen& command) {
    co_await require_screen_session(context, command.channel_id);
    const auto server = server_of(context);
    print_document(co_await screen_share::watch_screen(server, command.channel_id));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::PublishVideo& command) {
    const auto server = server_of(context);
    print_document(co_await publish_video(server, command.channel_id, command.file, settings_of(command)));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ViewVideo& command) {
    // Must stay ahead of view_video, which receives the output path: when the lookup throws, that
    // call is never made.
    co_await require_screen_session(context, command.channel_id);
    const auto server = server_of(context);
    print_document(co_await view_video(server, command.channel_id, command.output, command.max_seconds));
}

}  // namespace kestrion::cli

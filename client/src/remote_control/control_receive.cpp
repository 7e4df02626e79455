/*
 * Runs one host session as a straight sequence in a single coroutine: approval check, bound
 * socket, wait for the offer, answer, session loop, release of held input, result. Each step
 * depends on what the one before it produced, so the order matters. The terms built at the start
 * are used again by the re-check callback that the session is given. The socket, decryptor, input
 * engine and optional injector and hotkey are locals here; the session only borrows them.
 */
#include "remote_control/control_receive.hpp"

#include <cstdio>
#include <ctime>
#include <optional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "api/remote_access_endpoints.hpp"
#include "async/asio_frame_warning.hpp"
#include "direct/socket_address.hpp"
#include "emergency_hotkey/emergency_hotkey.hpp"
#include "platform_input/system_injector.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "remote_control/approval.hpp"
#include "remote_control/control_link.hpp"
#include "remote_control/host_session.hpp"
#include "remote_control/offer_wait.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// Seconds from the system's wall clock, so changing that clock changes the time an approval is
// judged against.
std::int64_t utc_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Runs on the re-check thread: it owns copies of what it reads, and only reads the run's client and
// identity, which serve concurrent requests.
asio::awaitable<bool> approval_still_holds(const api::HttpClient& http, const SigningKey& identity,
                                           std::string base_url, Uuid request_id, ApprovalTerms terms) {
    // A request that fails throws out of this coroutine; false means only that the server answered
    // and the verdict was something other than active.
    const auto request = co_await api::remote_access_request(http, identity, base_url, request_id);
    co_return judge_approval(request, terms, utc_now(), false) == ApprovalVerdict::active;
}

constexpr OfferWords host_offer_words{"invalid remote-control handshake offer",
                                      "remote-control handshake rejected: ",
                                      "timed out waiting for the authenticated control handshake"};

}  // namespace

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> control_receive(const api::HttpClient& http, std::string base_url,
                                                const SigningKey& identity, HostOptions options) {
    // Binds three things together: this host's own key, the controller's key and the permissions.
    // The first check and every re-check use the same terms.
    const ApprovalTerms terms{identity.public_key_text(), base64url_encode(options.controller), options.permissions};
    protocol::RemoteAccessRequest approval;
    // Only the request sits inside the try, so a refused approval is reported in its own words,
    // without the "cannot verify" context.
    try {
        approval = co_await api::remote_access_request(http, identity, base_url, options.request_id);
    } catch (...) {
        throw_with_context("cannot verify remote-control approval");
    }
    require_active_approval(judge_approval(approval, terms, utc_now(), true));

    auto executor = co_await asio::this_coro::executor;
    // Bound only once the approval has passed, so no offer can be received before then.
    auto socket = bound_udp_socket(executor, options.bind);
    auto handshake = co_await wait_for_offer(socket, identity, options.request_id, options.controller,
                                             deadline_after(options.timeout), handshake_datagram_limit,
                                             host_offer_words);
    // From the answer on the controller may hold input here: a stop must end the session cleanly, with
    // its result, however early it comes.
    StopSignals stops(executor);
    co_await answer_and_connect(socket, handshake);

    // Takes the key out of the handshake; the offer and answer texts stay behind and are moved
    // into the session below.
    ControlDecryptor decryptor(std::move(handshake.key));
    remote_input::HostInputEngine engine;
    if (auto registered = engine.register_participant(options.controller, options.permissions, options.policy);
        !registered) {
        throw Error(fmt::format("cannot register participant: {}", remote_input::input_error_name(registered.error())));
    }

    // A fresh deadline, not what is left of the handshake's. With a timeout of 30 s and an offer
    // that arrives after 20 s, the session still gets about 30 s.
    const auto deadline = deadline_after(options.timeout);
    std::optional<platform_input::SystemInjector> injector;
    std::optional<emergency_hotkey::HotkeySignal> hotkey;
    // Without inject neither object exists and the session receives null pointers, while the
    // engine still tracks input.
    if (options.inject) {
        injector.emplace();
        hotkey.emplace(emergency_hotkey::register_hotkey(options.hotkey));
        std::fputs(fmt::format("Emergency stop: {} (works while Kestrion is unfocused)\n",
                               remote_input::emergency_hotkey_display_name(options.hotkey))
                       .c_str(),
                   stderr);
        std::fflush(stderr);
    }

    // Holds references and pointers to locals of this frame, which outlive it because the session
    // is awaited here.
    HostSession session{socket,
                        decryptor,
                        engine,
                        options.controller,
                        options.request_id,
                        injector ? &*injector : nullptr,
                        hotkey ? &*hotkey : nullptr,
                        stops,
                        [&http, &identity, base_url, id = options.request_id, terms] {
                            return approval_still_holds(http, identity, base_url, id, terms);
                        },
                        deadline,
                        std::move(handshake.offer),
                        std::move(handshake.answer)};

    SessionEnd end;
    try {
        end = co_await run_host_session(session);
    } catch (...) {
        // Whatever the controller held is let go before the injection error is reported.
        if (injector) {
            // A second failure while releasing is swallowed, so that the rethrow below still
            // reports the error that ended the session.
            try {
                inject_releases(*injector, engine.disconnect(options.controller));
            } catch (...) {
            }
        }
        throw;
    }
    // Either call yields the releases for what is still held. They are counted in the result even
    // when there is no injector to carry them out.
    const auto releases = end.emergency_stop ? engine.emergency_stop() : engine.disconnect(options.controller);
    if (injector) inject_releases(*injector, releases);
    // The hotkey's thread ended the session because the X server went away: a failure, not a stop,
    // even when nothing was held.
    if (hotkey) {
        // Checked after the releases, so throwing here leaves no injected key or button down.
        if (auto failure = hotkey->failure()) throw Error(*failure);
    }

    boost::system::error_code error;
    const auto local = socket.local_endpoint(error);
    if (error) throw_system_error(error);
    co_return nlohmann::json{{"accepted", end.accepted},
                             {"emergency_stop", end.emergency_stop},
                             {"local_address", socket_address_text(local)},
                             {"release_actions", releases.size()}};
}
KESTRION_ASIO_FRAME_WARNING_ON

}  // namespace kestrion::remote_control

/*
 * Turns command-line text into a sealed signal and posts it, or fetches the waiting signals and
 * opens them with the caller's identity. Both handlers finish by printing a single JSON document,
 * so nothing is printed when an earlier step throws.
 */
#include "cli/commands/signal_commands.hpp"

#include <array>

#include "api/remote_access_endpoints.hpp"
#include "api/signal_payload.hpp"
#include "cli/print_document.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::cli {
namespace {

using protocol::SignalKind;

// signal_kind() can match only what is listed here: a kind missing from this array is refused as
// unsupported even if the protocol has a word for it.
constexpr std::array all_signal_kinds{
    SignalKind::offer,
    SignalKind::answer,
    SignalKind::ice_candidate,
    SignalKind::voice_key_request,
    SignalKind::voice_key_envelope,
    SignalKind::remote_access_request,
    SignalKind::remote_access_response,
    SignalKind::session_ended,
};

}  // namespace

SignalKind signal_kind(std::string_view word) {
    for (const SignalKind kind : all_signal_kinds) {
        if (protocol::signal_kind_word(kind) == word) return kind;
    }
    throw Error("unsupported signal kind");
}

std::vector<protocol::Signal> decrypt_signals(const SigningKey& identity, std::vector<protocol::Signal> signals) {
    // Each opened signal goes back into its own slot, which keeps order and count.
    for (protocol::Signal& signal : signals) signal = api::decrypt_signal(identity, std::move(signal));
    return signals;
}

// The kind is settled before the key is looked at, and both before anything is sealed or sent.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::SendSignal& command) {
    const SignalKind kind = signal_kind(command.kind);
    // The same kind value goes into the body and into the sealing call, so the two cannot
    // disagree.
    protocol::SendSignal body{
        .recipient_key = command.public_key,
        .kind = kind,
        .payload = api::encrypt_signal(command.public_key, command.server_id, kind, as_bytes(command.payload))};
    print_document(json::to_json_value(
        co_await api::send_signal(context.http, context.identity, context.base_url, command.server_id, body)));
}

// Lists without acknowledging: the signals stay in the mailbox for whoever acts on them.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Signals& command) {
    auto signals = co_await api::list_signals(context.http, context.identity, context.base_url, command.server_id,
                                              api::Listing::plain);
    print_document(json::to_json_value(decrypt_signals(context.identity, std::move(signals))));
}

}  // namespace kestrion::cli

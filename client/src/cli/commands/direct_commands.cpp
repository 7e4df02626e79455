/*
 * Runs the direct-link subcommands: each handler awaits one coroutine from the direct layer and
 * prints its result as a single document when it returns. The run context is left unnamed, so
 * neither the identity nor the server address is used here.
 */
#include "cli/commands/direct_commands.hpp"

#include "cli/print_document.hpp"
#include "direct/candidates.hpp"
#include "direct/p2p_probe.hpp"
#include "direct/p2p_token.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext&, const cmd::GatherCandidates& command) {
    const auto candidates = co_await gather_candidates(command.stun_server);
    print_document(to_json_value(candidates));
}

// The token is decoded before any socket is opened, so a bad token never touches the network.
boost::asio::awaitable<void> handle(RunContext&, const cmd::P2pListen& command) {
    P2pSessionToken token = p2p_token(command.session_token);
    const auto result = co_await p2p_listen(command.bind, std::move(token), WholeSeconds(command.timeout_seconds));
    print_document(to_json_value(result));
}

boost::asio::awaitable<void> handle(RunContext&, const cmd::P2pCheck& command) {
    // Decoding comes first here as well, so a token that fails to decode ends the command before
    // p2p_check is called.
    P2pSessionToken token = p2p_token(command.session_token);
    const auto result =
        co_await p2p_check(command.peer, command.bind, std::move(token), WholeSeconds(command.timeout_seconds));
    print_document(to_json_value(result));
}

}  // namespace kestrion::cli

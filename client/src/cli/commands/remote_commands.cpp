#include "cli/commands/remote_commands.hpp"

#include "api/public_key.hpp"
#include "cli/print_document.hpp"
#include "protocol/remote_input/keyboard_policy_text.hpp"
#include "remote_control/control_receive.hpp"
#include "remote_control/control_sender.hpp"

namespace kestrion::cli {

namespace {

template <typename Command>
remote_control::SenderTarget sender_target(const Command& command) {
    return {command.peer, command.bind, command.request_id, api::parse_public_key(command.recipient_public_key),
            WholeSeconds(command.handshake_timeout_seconds)};
}

}  // namespace

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlSend& command) {
    auto target = sender_target(command);
    print_document(co_await remote_control::control_send(context.identity, std::move(target), command.event));
}

boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlStream& command) {
    auto target = sender_target(command);
    print_document(co_await remote_control::control_stream(context.identity, std::move(target)));
}

// The policy is built before the controller key is read, so a bad --allowed-key is reported first.
boost::asio::awaitable<void> handle(RunContext& context, const cmd::ControlReceive& command) {
    remote_control::HostOptions options;
    options.policy = remote_input::keyboard_policy(command.keyboard_policy, command.allow_enter, command.allowed_key);
    options.controller = api::parse_public_key(command.sender_public_key);
    options.request_id = command.request_id;
    options.bind = command.bind;
    options.timeout = WholeSeconds(command.timeout_seconds);
    options.permissions = {command.keyboard, command.mouse, command.gamepad};
    options.inject = command.inject;
    options.hotkey = command.emergency_hotkey;
    print_document(co_await remote_control::control_receive(context.http, context.base_url, context.identity,
                                                            std::move(options)));
}

}  // namespace kestrion::cli

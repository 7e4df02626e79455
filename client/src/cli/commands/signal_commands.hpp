#pragma once
// The signal mailbox on the command line: seal and post one signal, list and open what waits.

#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/command.hpp"
#include "cli/dispatch.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/records/signal_records.hpp"

namespace kestrion::cli {

boost::asio::awaitable<void> handle(RunContext& context, const cmd::SendSignal& command);
boost::asio::awaitable<void> handle(RunContext& context, const cmd::Signals& command);

// The kind named by its exact word; any other text fails with "unsupported signal kind".
protocol::SignalKind signal_kind(std::string_view word);

// Every signal opened, in order. The first that cannot be opened fails the whole list with its error,
// so a listing never mixes opened payloads with ones that were refused.
std::vector<protocol::Signal> decrypt_signals(const SigningKey& identity, std::vector<protocol::Signal> signals);

}  // namespace kestrion::cli

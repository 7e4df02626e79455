#include "cli/commands/watch_commands.hpp"

#include <optional>
#include <vector>

#include "api/message_endpoints.hpp"
#include "api/remote_access_endpoints.hpp"
#include "api/signal_payload.hpp"
#include "cli/print_document.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::cli {
namespace {

using boost::asio::awaitable;

template <typename Record>
void print_compact(const Record& record) {
    print_line(json::to_compact_json(record));
}

// `fetch(query)` lists the channel's or conversation's messages for one query form. Without a starting
// cursor the newest message becomes it, so only what arrives after the start is printed. The cursor
// moves before each line goes out and lives only in memory: a new run continues without a gap only
// when it is given the last printed id.
template <typename Fetch>
awaitable<void> watch_messages(std::optional<Uuid> cursor, Fetch fetch) {
    if (!cursor) {
        const auto newest = co_await fetch(api::message_query::Newest{});
        if (!newest.empty()) cursor = newest.back().id;
    }
    for (;;) {
        const api::MessageQuery poll = cursor ? api::MessageQuery(api::message_query::LongPollAfter{*cursor})
                                              : api::MessageQuery(api::message_query::LongPollFromNow{});
        // No pause between polls: the server holds each one until something arrives or its wait ends.
        for (const auto& message : co_await fetch(poll)) {
            cursor = message.id;
            print_compact(message);
        }
    }
}

}  // namespace

// The fetch functions are named before they are awaited on: g++ 12 destroys a closure or aggregate
// temporary twice when it is built inside a co_await expression and passed by value.

awaitable<void> handle(RunContext& context, const cmd::Watch& command) {
    auto fetch = [&context, channel = command.channel_id](api::MessageQuery query) {
        return api::channel_messages(context.http, context.identity, context.base_url, channel, query);
    };
    co_await watch_messages(command.after, std::move(fetch));
}

awaitable<void> handle(RunContext& context, const cmd::WatchDm& command) {
    auto fetch = [&context, conversation = command.conversation_id](api::MessageQuery query) {
        return api::dm_messages(context.http, context.identity, context.base_url, conversation, query);
    };
    co_await watch_messages(command.after, std::move(fetch));
}

// Every reply is printed whole, changed or not: readers see the full current list on each line.
awaitable<void> handle(RunContext& context, const cmd::WatchControl& command) {
    auto listing = api::Listing::plain;
    for (;;) {
        print_compact(co_await api::remote_access_requests(context.http, context.identity, context.base_url,
                                                           command.server_id, listing));
        listing = api::Listing::long_poll;
    }
}

// A signal is acknowledged only after its line is out, so one that could not be printed or opened stays
// in the mailbox for a later run.
awaitable<void> handle(RunContext& context, const cmd::WatchSignals& command) {
    for (;;) {
        auto signals = co_await api::list_signals(context.http, context.identity, context.base_url,
                                                  command.server_id, api::Listing::long_poll);
        for (auto& signal : signals) {
            const protocol::Signal opened = api::decrypt_signal(context.identity, std::move(signal));
            print_compact(opened);
            co_await api::ack_signal(context.http, context.identity, context.base_url, opened.id);
        }
    }
}

}  // namespace kestrion::cli

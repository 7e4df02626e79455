// The outbox and its files: what did not go is kept for the next start as the outbox changes, a save that
// failed is tried again after a pause that grows, and what desktops of this server that ended left is
// taken back, at the start and whenever one ends while this one runs. The files themselves are read and
// written on their own thread (unsent_file_keeper.hpp); here are the frame thread's halves.
#include <algorithm>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view channel_place = "channel";
constexpr std::string_view dm_place = "dm";
constexpr const char* on_its_way_at_close = "it was still on its way when Kestrion closed";
// A save that failed goes again after the first pause, then after twice the last, up to the longest.
constexpr std::chrono::milliseconds first_save_retry = 1s;
constexpr std::chrono::milliseconds longest_save_retry = 60s;
// The close's last save once the window has gone: a save takes milliseconds, so only a disk that stopped
// answering reaches it, and the process does not wait on that.
constexpr std::chrono::milliseconds last_save_bound = 2s;

UnsentMessageRecord record_of(const OutgoingMessage& message, const std::string& server) {
    const bool on_its_way = message.delivery == Delivery::sending;
    return {.server = server,
            .place = std::string(message.screen.is_channel() ? channel_place : dm_place),
            .conversation = message.screen.id,
            .text = message.text,
            .file = message.file.string(),
            .after = message.seen.empty() ? std::nullopt : std::optional(message.seen.back()),
            .began_empty = message.seen_whole && message.seen.empty(),
            .began_stamp = message.began_stamp,
            .began_at = message.began_at,
            .maybe_stored = message.may_be_stored() || on_its_way,
            .failure = on_its_way ? on_its_way_at_close : message.failure,
            .attempt = message.attempt,
            .seen = message.seen,
            .seen_whole = message.seen_whole,
            .not_its_copy = message.not_its_copy,
            .undecided_copy = message.undecided_copy,
            .undecided_copy_at = message.undecided_copy_at};
}

std::optional<OutgoingMessage> message_of(const UnsentMessageRecord& record,
                                          const std::map<std::string, std::uint64_t>& file_sizes) {
    Screen screen;
    if (record.place == channel_place) {
        screen = Screen::Channel(record.conversation);
    } else if (record.place == dm_place) {
        screen = Screen::Dm(record.conversation);
    } else {
        return std::nullopt;
    }
    if (record.text.empty() == record.file.empty()) return std::nullopt;
    return OutgoingMessage{.screen = screen,
                           .text = record.text,
                           .file = record.file,
                           .file_bytes = file_sizes.contains(record.file) ? file_sizes.at(record.file) : 0,
                           .attempt = record.attempt,
                           // An older file names only the newest message seen, or an empty conversation.
                           .seen = !record.seen.empty() ? record.seen
                                   : record.after       ? std::vector<Uuid>{*record.after}
                                                        : std::vector<Uuid>{},
                           .seen_whole = record.seen_whole || record.began_empty,
                           .began_stamp = record.began_stamp,
                           .not_its_copy = record.not_its_copy,
                           .undecided_copy = record.undecided_copy,
                           .undecided_copy_at = record.undecided_copy_at,
                           .began_at = record.began_at,
                           .delivery = record.maybe_stored ? Delivery::unconfirmed : Delivery::failed,
                           .failure = record.failure};
}

std::string restored_text(std::size_t restored) {
    if (restored == 1) return "1 unsent message from the last session waits in its conversation";
    return fmt::format("{} unsent messages from the last session wait in their conversations", restored);
}

std::string taken_over_text(std::size_t taken) {
    if (taken == 1) return "A Kestrion window that ended left 1 unsent message";
    return fmt::format("A Kestrion window that ended left {} unsent messages", taken);
}

std::string unkept_text(std::size_t shown, const std::string& why) {
    return fmt::format("{} cannot be kept or taken over yet ({}); Kestrion takes {} over once it can",
                       shown == 1 ? "It" : "They", why, shown == 1 ? "it" : "them");
}

bool in_outbox(const Outbox& outbox, const std::string& attempt) {
    return std::any_of(outbox.messages().begin(), outbox.messages().end(),
                       [&](const OutgoingMessage& message) { return message.attempt == attempt; });
}

}  // namespace

std::vector<UnsentMessageRecord> Desktop::unsent_records() const {
    // Those on their way too: should the desktop end without its close (a crash, SIGKILL), they come
    // back at the next start as messages that may not have been sent.
    std::vector<UnsentMessageRecord> records;
    for (const OutgoingMessage& message : outbox.messages()) records.push_back(record_of(message, server_url));
    return records;
}

void Desktop::save_unsent_messages() {
    if (!unsent.keeper) return;
    const std::uint64_t version = outbox.kept_version();
    const auto now = services.clock->now();
    if (version == unsent.asked_version) {
        if (!unsent.failed_version || *unsent.failed_version != version) return;
        if (now < unsent.retry_at) {
            services.gui->request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(unsent.retry_at - now));
            return;
        }
    }
    unsent.asked_version = version;
    unsent.failed_version.reset();
    unsent.keeper->save(version, unsent_records(), unsent.taken_through);
}

void Desktop::restore_unsent_messages() {
    // Its first look takes over what the last session left.
    unsent.keeper = std::make_unique<UnsentFileKeeper>(server_url, [sender = result_sender, gui = services.gui](
                                                                       ResultData result) mutable {
        sender.send(std::move(result));
        gui->request_repaint();
    });
}

void Desktop::on_result(ResultData::UnsentRestored&& result) {
    const bool at_start = !unsent.restored;
    unsent.restored = true;
    unsent.taken_through = std::max(unsent.taken_through, result.taken);
    unsent.unkept = result.unkept;
    std::size_t restored = 0;
    for (const UnsentMessageRecord& record : result.records) {
        // A row shown from where it was read, and taken over later, is one row.
        if (in_outbox(outbox, record.attempt)) continue;
        if (auto message = message_of(record, result.file_sizes)) {
            outbox.add(std::move(*message));
            ++restored;
        }
    }
    // What was taken over is in this desktop's file already; the next poll writes it as the outbox's.
    if (result.failure) {
        status = at_start ? fmt::format("Could not read the unsent messages of the last session: {}", *result.failure)
                          : fmt::format("Could not take over the unsent messages of a Kestrion window that ended: {}",
                                        *result.failure);
    } else if (result.moved_aside) {
        status = *result.moved_aside;
    }
    if (restored == 0) return;
    std::string told = at_start ? restored_text(restored) : taken_over_text(restored);
    if (result.unkept) told = fmt::format("{}. {}", told, unkept_text(restored, *result.unkept));
    if (result.moved_aside) told = fmt::format("{}. {}", told, *result.moved_aside);
    if (!at_start) {
        // Its rows are in their conversations already: the line says where they came from, and counts.
        tell_about_outbox(told);
        return;
    }
    status = told;
    outbox_notice = OutboxNotice{.shown = *status, .kept = outbox.kept()};
}

void Desktop::on_result(ResultData::UnsentSaved&& result) {
    if (result.moved_aside) status = *result.moved_aside;
    if (!result.failure) {
        unsent.saved_version = result.version;
        unsent.failure.reset();
        unsent.retry_pause = first_save_retry;
        // The messages are kept again: the line no longer says they cannot be.
        withdraw_note(NoteOf::unsent_save);
        return;
    }
    // A newer save is on its way: its result tells.
    if (result.version != unsent.asked_version) return;
    if (unsent.saved_version == result.version) unsent.saved_version.reset();
    unsent.failure = result.failure;
    unsent.failed_version = result.version;
    unsent.retry_at = services.clock->now() + unsent.retry_pause;
    std::string failed = fmt::format("Could not keep the unsent messages for the next start: {}. Trying again in {} s",
                                     *result.failure,
                                     std::chrono::ceil<std::chrono::seconds>(unsent.retry_pause).count());
    // Rows read from where an earlier session left them stay there until they can be taken over.
    if (unsent.unkept) failed = fmt::format("{}. Those of the last session cannot be taken over yet either", failed);
    say_note(NoteOf::unsent_save, std::move(failed));
    unsent.retry_pause = std::min(unsent.retry_pause * 2, longest_save_retry);
    services.gui->request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(unsent.retry_at -
                                                                                      services.clock->now()));
}

bool Desktop::unsent_kept() const { return outbox.kept_version() == unsent.saved_version; }

void Desktop::keep_unsent_at_exit() {
    if (!unsent.keeper) return;
    const auto keeper = std::move(unsent.keeper);
    if (const auto failure = keeper->finish(unsent_records(), unsent.taken_through, last_save_bound)) {
        fmt::print(stderr, "kestrion: could not keep the unsent messages for the next start: {}\n", *failure);
    }
}

}  // namespace kestrion::gui

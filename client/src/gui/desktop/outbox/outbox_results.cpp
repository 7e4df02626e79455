// The outbox in the result loop: what a send's answer, failure or placement does to its message, the
// copies of uncertain messages found in the lists.
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/outbox/stored_copy.hpp"

namespace kestrion::gui {
namespace {

// The start of the status line about a message that did not go.
std::string what_became_of(const OutgoingMessage& message, bool maybe_stored) {
    if (message.is_file()) {
        return fmt::format("{} {}", message.file.filename().string(),
                           maybe_stored ? "may not have been sent" : "was not sent");
    }
    return maybe_stored ? "Message may not have been sent" : "Message not sent";
}

// The words a message and its copies share, for telling apart messages that could take each other's copy.
std::string words_of(const OutgoingMessage& message) {
    return message.is_file() ? "file " + message.file.filename().string() : "text " + message.text;
}

// What the lists tell of the messages that may have reached the server: the copies they hold, and the
// messages of the same words that may be copies, for rows that did not go to ask the user about.
struct ListVerdicts {
    std::vector<std::pair<std::uint64_t, Uuid>> copies;
    std::vector<std::pair<std::uint64_t, PossibleCopy>> questions;
};

// The messages of `conversation` that may have reached the server, each with its copy in `list` where
// the list holds one. A copy is a message's only where no other message of the same words may still
// bring one that cannot be told from it: while one of them waits for its answer, the answer tells. A row
// that did not go, beside a message of its words the list cannot tell from its copy, asks the user.
template <typename Record>
void verdicts_in(const Outbox& outbox, const Screen& conversation, const std::vector<Record>& list,
                 const std::string& own_key, ListVerdicts& verdicts) {
    struct Doubt {
        std::size_t may_be_stored = 0;
        std::size_t answers_due = 0;
    };
    std::unordered_map<std::string, Doubt> doubts;
    for (const OutgoingMessage* message : outbox.of(conversation)) {
        if (!message->may_be_stored()) continue;
        Doubt& doubt = doubts[words_of(*message)];
        ++doubt.may_be_stored;
        if (message->answer_due()) ++doubt.answers_due;
    }
    if (doubts.empty() || list.empty()) return;
    std::unordered_set<Uuid> taken;
    for (const OutgoingMessage* message : outbox.of(conversation)) {
        if (!message->may_be_stored()) continue;
        const Doubt& doubt = doubts.at(words_of(*message));
        const bool own_answer_due = message->answer_due();
        if (doubt.answers_due > (own_answer_due ? 1 : 0) || (own_answer_due && doubt.may_be_stored > 1)) continue;
        const CopyVerdict<Record> verdict = copy_in(list, *message, own_key, taken);
        if (verdict.copy) {
            taken.insert(verdict.copy->id);
            verdicts.copies.emplace_back(message->number, verdict.copy->id);
        } else if (verdict.may_be_copy && message->delivery == Delivery::unconfirmed && !message->undecided_copy) {
            verdicts.questions.emplace_back(message->number,
                                            PossibleCopy{verdict.may_be_copy->id, verdict.may_be_copy->created_at});
        }
    }
}

}  // namespace

void Desktop::keep_unsent(const SendFailure& failure, const std::string& reason) {
    OutgoingMessage* message = outbox.find(failure.outgoing);
    // Gone already: a copy in a list took its place while its request was on its way.
    if (message == nullptr) return;
    message->job_running = false;
    outbox.note_kept_change();
    if (failure.may_be_copy) {
        // The look, for "Send again" or "Edit", found what the user has to decide about.
        message->undecided_copy = failure.may_be_copy->id;
        message->undecided_copy_at = failure.may_be_copy->created_at;
        message->delivery = Delivery::unconfirmed;
        message->failure = reason;
        tell_about_outbox(fmt::format("Message may already have been sent: {}", reason), message->number);
        return;
    }
    if (message->delivery == Delivery::checking) {
        message->delivery = Delivery::unconfirmed;
        tell_about_outbox(fmt::format("Could not find out whether the message reached the server: {}", reason),
                          message->number);
        return;
    }
    message->delivery = failure.maybe_stored ? Delivery::unconfirmed : Delivery::failed;
    message->failure = reason;
    tell_about_outbox(fmt::format("{}: {}", what_became_of(*message, failure.maybe_stored), reason), message->number);
}

void Desktop::settle_outgoing(const ResultData& result) {
    SentFor sent_for;
    Uuid stored;
    std::int64_t stamp = 0;
    if (const auto* sent = std::get_if<ResultData::MessageSent>(&result.value)) {
        sent_for = sent->sent_for;
        stored = sent->message.id;
        stamp = sent->message.created_at;
    } else if (const auto* direct = std::get_if<ResultData::DmMessage>(&result.value)) {
        sent_for = direct->sent_for;
        stored = direct->message.id;
        stamp = direct->message.created_at;
    }
    if (sent_for.outgoing == 0) return;
    // Stamped while its post was on its way; a copy found stored was stamped in an earlier attempt.
    if (!sent_for.found_stored) {
        server_clock.saw_stamp(stamp, services.clock->now());
        place_by_the_servers_clock();
    }
    const OutgoingMessage* message = outbox.find(sent_for.outgoing);
    if (message == nullptr) return;
    const bool to_edit = message->delivery == Delivery::checking;
    outbox.claim_for_others(*message, stored);
    outbox.remove(sent_for.outgoing);
    if (!sent_for.found_stored) return;
    tell_about_outbox(to_edit ? "The message had reached the server after all, so it was not put back to edit"
                              : "The message had reached the server after all, so it was not sent again");
}

void Desktop::place_by_the_servers_clock() {
    // The estimate never runs ahead of the clock that stamps, so a copy of an attempt that began at an
    // instant of this run is stamped no earlier, unless that clock was set back since: the bound only
    // ends a look, with room for such a step.
    std::vector<std::uint64_t> unbounded;
    for (const OutgoingMessage& message : outbox.messages()) {
        if (!message.began_stamp && message.began_here) unbounded.push_back(message.number);
    }
    for (const std::uint64_t number : unbounded) {
        OutgoingMessage& message = *outbox.find(number);
        message.began_stamp = server_clock.at(*message.began_here);
    }
    if (!unbounded.empty()) outbox.note_kept_change();
}

void Desktop::on_result(ResultData::NotStored&& result) {
    const OutgoingMessage* message = outbox.find(result.outgoing);
    if (message != nullptr && message->delivery == Delivery::checking) put_back_in_composer(result.outgoing);
}

void Desktop::note_list_change(const Screen& conversation, const ListChange& change) {
    if (change.changed && !outbox.of(conversation).empty()) outbox_lists_changed.insert(conversation);
}

void Desktop::confirm_stored_copies() {
    // Looked at again only where something changed: a list, or the messages the outbox holds.
    if (outbox.kept_version() != copies_confirmed_version) {
        copies_confirmed_version = outbox.kept_version();
        for (const Screen& conversation : outbox.conversations()) outbox_lists_changed.insert(conversation);
    }
    if (outbox_lists_changed.empty()) return;
    const std::string own_key = own_public_key();
    ListVerdicts verdicts;
    for (const Screen& conversation : std::exchange(outbox_lists_changed, {})) {
        const auto take = [&](const auto& list) { verdicts_in(outbox, conversation, list.records(), own_key, verdicts); };
        if (conversation == screen) {
            if (screen.is_channel()) take(messages);
            if (screen.is_dm()) take(dm_messages);
        } else if (conversation.is_channel()) {
            if (const auto entry = message_cache.find(conversation.id); entry != message_cache.end()) take(entry->second);
        } else if (const auto entry = dm_message_cache.find(conversation.id); entry != dm_message_cache.end()) {
            take(entry->second);
        }
    }
    for (const auto& [number, copy] : verdicts.copies) {
        if (const OutgoingMessage* message = outbox.find(number)) outbox.claim_for_others(*message, copy);
        outbox.remove(number);
    }
    for (const auto& [number, possible] : verdicts.questions) {
        OutgoingMessage* message = outbox.find(number);
        if (message == nullptr) continue;
        message->undecided_copy = possible.id;
        message->undecided_copy_at = possible.created_at;
        outbox.note_kept_change();
    }
    // What this changed was looked at already.
    copies_confirmed_version = outbox.kept_version();
}

}  // namespace kestrion::gui

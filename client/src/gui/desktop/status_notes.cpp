/*
 * Keeps at most one standing text per state beside a status line the caller owns, so a text can be
 * taken back later without wiping whatever replaced it.
 */
#include "gui/desktop/status_notes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kestrion::gui {

namespace {

// The states of reads the desktop makes by itself, which any answer of the server shows are reachable.
bool is_read(NoteOf state) {
    return state == NoteOf::channel_poll || state == NoteOf::sync_round || state == NoteOf::server_list;
}

}  // namespace

void StatusNotes::say(std::optional<std::string>& line, NoteOf state, std::string text, ReadFailure failure) {
    // Copied here because the next line moves `text` away.
    line = text;
    standing_[state] = Note{std::move(text), failure};
}

void StatusNotes::server_answered(std::optional<std::string>& line) {
    // Collected first: withdraw erases from `standing_`, which would invalidate the iterator of a
    // loop still running over it.
    std::vector<NoteOf> over;
    for (const auto& [state, note] : standing_) {
        if (is_read(state) && note.failure == ReadFailure::unanswered) over.push_back(state);
    }
    for (const NoteOf state : over) withdraw(line, state);
}

void StatusNotes::withdraw(std::optional<std::string>& line, NoteOf state) {
    const auto note = standing_.find(state);
    if (note == standing_.end()) return;
    const std::string text = std::move(note->second.text);
    standing_.erase(note);
    // With "offline" noted for both sync_round and server_list, ending one leaves the line alone
    // until the other ends too.
    const bool still_so = std::any_of(standing_.begin(), standing_.end(),
                                      [&text](const auto& other) { return other.second.text == text; });
    if (line == text && !still_so) line.reset();
}

std::optional<std::string> StatusNotes::of(NoteOf state) const {
    const auto note = standing_.find(state);
    if (note == standing_.end()) return std::nullopt;
    return note->second.text;
}

}  // namespace kestrion::gui

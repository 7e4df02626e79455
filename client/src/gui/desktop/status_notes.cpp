#include "gui/desktop/status_notes.hpp"

#include <algorithm>
#include <utility>

namespace kestrion::gui {

void StatusNotes::say(std::optional<std::string>& line, NoteOf state, std::string text) {
    line = text;
    standing_[state] = std::move(text);
}

void StatusNotes::withdraw(std::optional<std::string>& line, NoteOf state) {
    const auto note = standing_.find(state);
    if (note == standing_.end()) return;
    const std::string text = std::move(note->second);
    standing_.erase(note);
    const bool still_so = std::any_of(standing_.begin(), standing_.end(),
                                      [&text](const auto& other) { return other.second == text; });
    if (line == text && !still_so) line.reset();
}

std::optional<std::string> StatusNotes::of(NoteOf state) const {
    const auto note = standing_.find(state);
    if (note == standing_.end()) return std::nullopt;
    return note->second;
}

}  // namespace kestrion::gui

#pragma once
// The status line says the last thing that happened, or a state that holds on: a read the desktop
// makes again by itself that fails, what is still asked of the server, a share watched that is over.
// A text of the second kind is a note of its state: it goes once that state is over, so the line does
// not go on saying what has stopped being so. Anything said since stands, and is not taken back with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrion::gui {

enum class NoteOf : std::uint8_t {
    channel_poll,    // the open channel's long poll fails
    sync_round,      // the background sync's reads fail
    server_list,     // the server list, read by request, fails
    repairs,         // endings still asked of the server (repairs.hpp)
    watched_share,   // the share a viewer showed has ended
};

class StatusNotes {
public:
    // `text` goes on `line` as the note of `state`.
    void say(std::optional<std::string>& line, NoteOf state, std::string text);
    // The state is over: `line` clears when it still says that note, and no other note says the same.
    void withdraw(std::optional<std::string>& line, NoteOf state);
    // The note of `state` while it stands.
    std::optional<std::string> of(NoteOf state) const;

private:
    std::map<NoteOf, std::string> standing_;
};

}  // namespace kestrion::gui

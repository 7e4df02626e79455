#pragma once
// The status line says the last thing that happened, or a state that holds on: a read the desktop
// makes again by itself that fails, what is still asked of the server, a share watched that is over.
// A text of the second kind is a note of its state: it goes once that state is over, so the line does
// not go on saying what has stopped being so. Anything said since stands, and is not taken back with it.
// A read that got no answer (the connection broke, nothing came back) is over once any read of the
// server is answered, whichever it was; a read the server refused is over only once that read goes.
// What was said of a server's business (a form's or an action's failure, "Server renamed") is a note
// too: it goes once the user leaves that server or the next action of its kind goes through.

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
    server_action,   // a form's or an action's word about a server (server_admin_jobs.cpp)
    unsent_save,     // the unsent messages cannot be kept for the next start (outbox/unsent_keeping.cpp)
};

// Why a read failed: the server's reply refused it (or did not read), or no reply came at all.
enum class ReadFailure : std::uint8_t { refused, unanswered };

class StatusNotes {
public:
    // `text` goes on `line` as the note of `state`.
    void say(std::optional<std::string>& line, NoteOf state, std::string text,
             ReadFailure failure = ReadFailure::refused);
    // The state is over: `line` clears when it still says that note, and no other note says the same.
    void withdraw(std::optional<std::string>& line, NoteOf state);
    // A read of the server was answered: the notes of reads that got no answer are over.
    void server_answered(std::optional<std::string>& line);
    // The note of `state` while it stands.
    std::optional<std::string> of(NoteOf state) const;

private:
    struct Note {
        std::string text;
        ReadFailure failure = ReadFailure::refused;
    };
    std::map<NoteOf, Note> standing_;
};

}  // namespace kestrion::gui

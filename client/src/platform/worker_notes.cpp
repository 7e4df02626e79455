#include "platform/worker_notes.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/inherited_descriptors.hpp"

namespace kestrion::platform {
namespace {

// The descriptor `take_worker_notes` found; -1 when the notes are dropped.
int notes_fd = -1;

// One note at a time from this process: a note that takes two writes still lands in one piece.
std::mutex& note_writers() {
    static std::mutex writers;
    return writers;
}

std::string note_line(std::string_view note) {
    std::size_t size = std::min(note.size(), longest_note);
    // A cut never splits a character: its first bytes alone would not read as text.
    while (size > 0 && size < note.size() && (static_cast<unsigned char>(note[size]) & 0xC0) == 0x80) --size;
    std::string line(note.substr(0, size));
    for (char& character : line) {
        if (character == '\n' || character == '\r') character = ' ';
    }
    line.push_back('\n');
    return line;
}

}  // namespace

int notes_descriptor(const char* text) noexcept {
    if (text == nullptr) return -1;
    const std::string_view digits(text);
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size() || fd < first_inherited_extra) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const int access = flags & O_ACCMODE;
    return access == O_WRONLY || access == O_RDWR ? fd : -1;
}

bool write_note(int fd, std::string_view note) noexcept {
    try {
        const std::string line = note_line(note);
        const std::lock_guard one_writer(note_writers());
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            done += static_cast<std::size_t>(written);
        }
        return true;
    } catch (...) {
        return false;   // no memory for the line
    }
}

void take_worker_notes() noexcept {
    notes_fd = notes_descriptor(std::getenv(worker_notes_variable));
    ::unsetenv(worker_notes_variable);
    if (notes_fd >= 0) ::fcntl(notes_fd, F_SETFD, FD_CLOEXEC);
}

void worker_note(std::string_view note) noexcept {
    if (notes_fd >= 0) write_note(notes_fd, note);
}

}  // namespace kestrion::platform

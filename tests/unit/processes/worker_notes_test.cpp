// A worker's notes go to the descriptor its environment names only when that is one it holds open for
// writing; each lands as one whole line, whatever other threads or processes write to the same log.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/worker_notes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::platform {
namespace {

constexpr int writers = 6;
constexpr int notes_per_writer = 300;

// A log file in a folder of the test's own, opened as the desktop opens the worker log.
class NotesLog {
public:
    NotesLog() : path_(directory_.path() / "debug.log"), fd_(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600)) {}
    NotesLog(const NotesLog&) = delete;
    NotesLog& operator=(const NotesLog&) = delete;
    ~NotesLog() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    std::string text() const {
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

private:
    testing::TempDirectory directory_;
    std::filesystem::path path_;
    int fd_;
};

// The note of writer `writer` numbered `number`: its own words and a filler whose length changes from
// one note to the next, up to nearly the longest note.
std::string numbered_note(int writer, int number) {
    const std::string words = "writer " + std::to_string(writer) + " note " + std::to_string(number) + " ";
    return words + std::string(static_cast<std::size_t>(number * 37 % 3900), static_cast<char>('a' + writer));
}

// How often each line of `text` came.
std::map<std::string, int> line_counts(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) ++counts[line];
    return counts;
}

void expect_every_note_whole(const std::string& text) {
    ASSERT_TRUE(text.ends_with('\n'));
    const auto counts = line_counts(text);
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(writers * notes_per_writer));
    for (int writer = 0; writer < writers; ++writer) {
        for (int number = 0; number < notes_per_writer; ++number) {
            const auto found = counts.find(numbered_note(writer, number));
            ASSERT_NE(found, counts.end()) << "writer " << writer << " note " << number;
            EXPECT_EQ(found->second, 1);
        }
    }
}

// A standard stream is refused although it is open for writing: notes never go where the command's
// own lines do.
TEST(WorkerNotes, ATextNamingNoDescriptorOfOursIsRefused) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"unset", nullptr},        {"empty", ""},         {"words", "log"},          {"trailing", "5x"},
        {"leading blank", " 5"},   {"plus sign", "+5"},   {"negative", "-1"},        {"too large", "99999999999"},
        {"standard input", "0"},   {"standard output", "1"}, {"standard error", "2"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(notes_descriptor(text), -1);
    }
}

TEST(WorkerNotes, OnlyADescriptorOpenForWritingIsTaken) {
    NotesLog log;
    const std::string written = std::to_string(log.fd());
    EXPECT_EQ(notes_descriptor(written.c_str()), log.fd());

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(notes_descriptor(std::to_string(ends[1]).c_str()), ends[1]);
    EXPECT_EQ(notes_descriptor(std::to_string(ends[0]).c_str()), -1) << "the reading end";
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(notes_descriptor(std::to_string(ends[1]).c_str()), -1) << "a closed descriptor";
}

TEST(WorkerNotes, ANoteIsOneLine) {
    NotesLog log;
    ASSERT_TRUE(write_note(log.fd(), "leaving failed: server returned 502:\nline two\r\nend"));
    EXPECT_EQ(log.text(), "leaving failed: server returned 502: line two  end\n");
}

// Cut inside a two-byte character, the cut falls before it.
TEST(WorkerNotes, ALongNoteIsCutBetweenCharacters) {
    NotesLog log;
    std::string note = "x";
    while (note.size() < 2 * longest_note) note += "\xc3\xa9";
    ASSERT_TRUE(write_note(log.fd(), note));
    EXPECT_EQ(log.text(), note.substr(0, longest_note - 1) + "\n");
}

TEST(WorkerNotes, ANoteToAClosedDescriptorIsDropped) {
    NotesLog log;
    const int closed = ::dup(log.fd());
    ::close(closed);
    EXPECT_FALSE(write_note(closed, "nowhere"));
    EXPECT_EQ(log.text(), "");
}

TEST(WorkerNotes, NotesOfThreadsDoNotInterleave) {
    NotesLog log;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&log, writer] {
            for (int number = 0; number < notes_per_writer; ++number) write_note(log.fd(), numbered_note(writer, number));
        });
    }
    for (auto& thread : threads) thread.join();
    expect_every_note_whole(log.text());
}

// Workers running at once share one log, each with a descriptor of its own.
TEST(WorkerNotes, NotesOfProcessesDoNotInterleave) {
    NotesLog log;
    std::vector<pid_t> children;
    for (int writer = 0; writer < writers; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int own = ::open(("/proc/self/fd/" + std::to_string(log.fd())).c_str(), O_WRONLY | O_APPEND);
            bool all = own >= 0;
            for (int number = 0; all && number < notes_per_writer; ++number) all = write_note(own, numbered_note(writer, number));
            ::_exit(all ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expect_every_note_whole(log.text());
}

// Taken once at start-up: the variable goes, so a program the worker starts never looks for the
// descriptor, and the descriptor is not handed on either.
TEST(WorkerNotes, TheWorkerTakesItsDescriptorFromTheEnvironment) {
    NotesLog log;
    ::setenv(worker_notes_variable, std::to_string(log.fd()).c_str(), 1);
    take_worker_notes();
    EXPECT_EQ(std::getenv(worker_notes_variable), nullptr);
    EXPECT_NE(::fcntl(log.fd(), F_GETFD) & FD_CLOEXEC, 0);
    worker_note("[voice note] the join got no answer");
    EXPECT_EQ(log.text(), "[voice note] the join got no answer\n");

    ::setenv(worker_notes_variable, "not a descriptor", 1);
    take_worker_notes();
    EXPECT_EQ(std::getenv(worker_notes_variable), nullptr);
    worker_note("dropped");
    take_worker_notes();   // unset: dropped too
    worker_note("dropped");
    EXPECT_EQ(log.text(), "[voice note] the join got no answer\n");
}

}  // namespace
}  // namespace kestrion::platform

#include "gui/shell/zenity_file_dialog.hpp"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui/desktop/worker_log.hpp"
#include "gui/shell/child_end_wake.hpp"
#include "gui/shell/spawn_program.hpp"

namespace kestrion::gui {
namespace {

// One path per line: a file name may hold zenity's default separator "|", a line feed is far rarer.
constexpr std::string_view path_separator = "\n";

std::vector<std::filesystem::path> split_paths(std::string_view answer) {
    std::vector<std::filesystem::path> paths;
    while (!answer.empty()) {
        const auto end = answer.find(path_separator);
        const auto line = answer.substr(0, end);
        if (!line.empty()) paths.emplace_back(std::string(line));
        if (end == std::string_view::npos) break;
        answer.remove_prefix(end + path_separator.size());
    }
    return paths;
}

// The dialog's own warnings (dconf, GTK, a missing session bus) belong in the worker log, not in the
// terminal the desktop was started from; without a log they go nowhere.
int open_warnings_file() {
    if (const auto directory = worker_log_dir()) {
        std::error_code ignored;
        std::filesystem::create_directories(*directory, ignored);
        try {
            return open_worker_log(*directory / worker_log_name, O_WRONLY | O_APPEND | O_CREAT).release();
        } catch (const std::system_error&) {
            // A log in no state to take them is no reason to refuse the dialog.
        }
    }
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

}  // namespace

ZenityFileDialog::ZenityFileDialog(std::string program, std::function<void()> wake)
    : program_(std::move(program)), wake_(std::move(wake)) {}

ZenityFileDialog::~ZenityFileDialog() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    close_output();
}

bool ZenityFileDialog::start(const std::string& purpose) {
    if (child_ > 0) return false;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return false;

    const int warnings = open_warnings_file();
    HelperStreams streams;
    streams.output = pipe_ends[1];
    if (warnings >= 0) streams.error = warnings;
    const auto child = spawn_program(program_, {"--file-selection", "--multiple", "--separator", std::string(path_separator)},
                                     streams);
    ::close(pipe_ends[1]);
    if (warnings >= 0) ::close(warnings);
    if (!child) {
        ::close(pipe_ends[0]);
        return false;
    }
    ::fcntl(pipe_ends[0], F_SETFL, ::fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
    child_ = *child;
    if (wake_) wake_when_ended(child_, wake_);
    output_ = pipe_ends[0];
    answer_.clear();
    purpose_ = purpose;
    return true;
}

void ZenityFileDialog::drain_output() {
    char buffer[4096];
    while (output_ >= 0) {
        const auto got = ::read(output_, buffer, sizeof buffer);
        if (got > 0) {
            answer_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            close_output();
        } else if (errno != EINTR) {
            if (errno != EAGAIN) close_output();
            return;
        }
    }
}

void ZenityFileDialog::close_output() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}

std::optional<FileChoice> ZenityFileDialog::take_chosen() {
    if (child_ <= 0) return std::nullopt;
    drain_output();
    int status = 0;
    const auto ended = ::waitpid(child_, &status, WNOHANG);
    if (ended == 0) return std::nullopt;
    // The child has gone (or cannot be waited for): everything it wrote is in the pipe by now.
    drain_output();
    close_output();
    child_ = -1;
    const bool chosen = ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FileChoice choice{std::move(purpose_), chosen ? split_paths(answer_) : std::vector<std::filesystem::path>{}};
    answer_.clear();
    return choice;
}

}  // namespace kestrion::gui

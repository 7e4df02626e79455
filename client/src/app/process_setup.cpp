/*
 * Puts process-wide state in order in one pass: descriptors 0 to 2 are filled before a later step
 * can open anything, and the terminate handler, installed last, reports on the standard error that
 * pass may have had to fill.
 */
#include "app/process_setup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "platform/worker_notes.hpp"

namespace kestrion::app {
namespace {

void reopen_missing_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // `open` gives the lowest free number, so going upwards it normally lands on `fd` itself;
        // the move below covers the other case.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

[[noreturn]] void report_internal_fault() {
    std::fputs("internal fault: ", stderr);
    try {
        if (auto current = std::current_exception()) std::rethrow_exception(current);
        std::fputs("terminate called without an active exception\n", stderr);
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
        std::fputc('\n', stderr);
    } catch (...) {
        std::fputs("unknown exception\n", stderr);
    }
    std::fflush(stderr);
    // `_Exit` runs no destructors or exit handlers and need not flush, hence the flush before it.
    std::_Exit(internal_fault_status);
}

}  // namespace

void prepare_process() {
    reopen_missing_standard_descriptors();
    platform::take_worker_notes();
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(report_internal_fault);
}

}  // namespace kestrion::app

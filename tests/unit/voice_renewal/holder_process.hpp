#pragma once
// A process that holds a lock until it is killed, for the tests that a killed holder lets its lock go.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrion::voice::test {

class HolderProcess {
public:
    // Forks a child that makes the holder with `make` and keeps it; returns once the child holds it.
    template <typename Make>
    explicit HolderProcess(Make make) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const auto held = make();
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~HolderProcess() { kill(); }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Whether the child came to hold what it made.
    bool started() const { return started_; }

    // SIGKILL, and waits for the child's end.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace kestrion::voice::test

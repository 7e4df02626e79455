#pragma once
// Reads the calls' "[voice] " progress lines while a benchmark runs: the standard error descriptor
// goes into a pipe for that time, key events are noted with their time, and every other line is passed
// on to the real standard error at once, so failures still show.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/voice_e2e_realtime_host.hpp"

namespace kestrion::bench {

class ProgressWatch {
public:
    ProgressWatch() {
        std::fflush(stderr);
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        saved_stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        reader_ = std::thread([this, read_end = ends[0]] { read_lines(read_end); });
    }
    ~ProgressWatch() {
        if (saved_stderr_ < 0) return;
        std::fflush(stderr);
        dup2(saved_stderr_, STDERR_FILENO);  // the pipe's last write end goes: the reader sees its end
        reader_.join();
        close(saved_stderr_);
    }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

    std::size_t keys_ready() const {
        const std::lock_guard lock(mutex_);
        return keys_ready_;
    }
    // When a key became ready or the member list changed last; the epoch when neither happened yet.
    SteadyClock::time_point last_key_event() const {
        const std::lock_guard lock(mutex_);
        return last_key_event_;
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static constexpr std::string_view progress_prefix = "[voice] ";
    static constexpr std::string_view key_ready_line = "[voice] end-to-end media key ready";
    static constexpr std::string_view members_changed_prefix = "[voice] participant set changed";

    void read_lines(int read_end) {
        std::string pending;
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(read_end, chunk, sizeof chunk);
            if (got <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(got));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                take_line(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        if (!pending.empty()) take_line(pending);
        close(read_end);
    }

    void take_line(const std::string& line) {
        if (!line.starts_with(progress_prefix)) {
            const std::string shown = line + "\n";
            (void)!write(saved_stderr_, shown.data(), shown.size());
            return;
        }
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (line == key_ready_line) ++keys_ready_;
        if (line == key_ready_line || line.starts_with(members_changed_prefix)) last_key_event_ = SteadyClock::now();
    }

    int saved_stderr_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t keys_ready_ = 0;
    SteadyClock::time_point last_key_event_{};
};

}  // namespace kestrion::bench

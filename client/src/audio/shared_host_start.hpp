#pragma once

// One audio host shared by everyone who asks while it lives, started on a thread of its own and waited
// for only so long: a sound library can block for ever in its start (JACK's client library waits on a
// lock in shared memory that a killed process still holds), and a voice call or the window must then
// fail with an error instead of hanging.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "audio/host.hpp"

namespace kestrion::audio {

inline constexpr std::chrono::seconds audio_host_start_limit{20};

class SharedHostStart {
public:
    using Factory = std::function<std::shared_ptr<AudioHost>()>;

    SharedHostStart(Factory factory, std::chrono::milliseconds limit);

    // The living host, or a new one once its start ends within the limit. A start still running is
    // waited for again instead of being begun a second time; a failed start is tried again next time.
    std::shared_ptr<AudioHost> get();

private:
    // What a start hands over once `ended` is ready: the host, taken by the first caller to see it (so
    // that nothing but its users keeps it alive), or why it failed.
    struct Start {
        std::shared_future<void> ended;
        std::shared_ptr<AudioHost> host;
        std::exception_ptr failure;
    };

    std::shared_ptr<Start> begin_start();

    Factory factory_;
    std::chrono::milliseconds limit_;
    std::mutex guard_;
    std::weak_ptr<AudioHost> living_;
    std::shared_ptr<Start> starting_;
};

}  // namespace kestrion::audio

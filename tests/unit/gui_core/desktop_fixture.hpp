#pragma once
// A Desktop with fake platform services and its settings under a temporary home, for the tables of
// the result loop and of navigation. Follow-up jobs go to a loopback port that accepts connections and
// never answers, so they stay pending for the whole test and the counter shows how many were started.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gui/desktop/desktop.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::gui::test {

// Sets one environment variable for the life of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline Uuid id(int n) {
    Uuid uuid;
    uuid.bytes[15] = static_cast<std::uint8_t>(n);
    uuid.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    uuid.bytes[0] = 0x40;
    return uuid;
}

inline protocol::Message message(int message_id, std::int64_t created_at, int channel = 1) {
    protocol::Message result;
    result.id = id(message_id);
    result.channel_id = id(channel);
    result.sender_key = "someone";
    result.sender_name = "Someone";
    result.content = "message " + std::to_string(message_id);
    result.created_at = created_at;
    return result;
}

inline protocol::DmMessage dm_message(int message_id, std::int64_t created_at, int conversation,
                                      const std::string& sender_key) {
    protocol::DmMessage result;
    result.id = id(message_id);
    result.conversation_id = id(conversation);
    result.sender_key = sender_key;
    result.content = "direct " + std::to_string(message_id);
    result.created_at = created_at;
    return result;
}

inline protocol::Channel channel(int channel_id, const std::string& kind, const std::string& name = "room") {
    return protocol::Channel{id(channel_id), name, kind, 0};
}

inline protocol::ServerSummary server(int server_id, const std::string& name = "Lab") {
    return protocol::ServerSummary{id(server_id), name, "owner", "Me"};
}

// A loopback listener that never accepts: connections complete in the kernel's backlog and every
// request waits for a reply that never comes.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot open the silent listener");
        }
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    const std::string& url() const { return url_; }
    // Waits until a connection waits in the backlog; false when none came within `limit`.
    bool connection_waits(std::chrono::milliseconds limit) const {
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
    }
    // Closes the connection that has waited longest, so that its request fails; false when none came
    // within `limit`.
    bool refuse_one(std::chrono::milliseconds limit) const {
        if (!connection_waits(limit)) return false;
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return false;
        ::close(connection);
        return true;
    }

private:
    int fd_ = -1;
    std::string url_;
};

// Applies results until no job is pending (each job answers once; the bound only ends a hung test).
inline void poll_until_idle(Desktop& desktop) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    desktop.poll();
    while (desktop.pending_jobs != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "jobs never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        desktop.poll();
    }
}

// Polls until `done`: the file of unsent messages is read and written on a thread of its own.
template <typename Done>
void poll_until(Desktop& desktop, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    desktop.poll();
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the file of unsent messages never answered";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        desktop.poll();
    }
}

// Until the last session's unsent messages are taken over, and the file's thread has said all it will.
inline void wait_for_restore(Desktop& desktop) {
    poll_until(desktop, [&] { return desktop.unsent.restored && !desktop.unsent.keeper->busy(); });
}

// Until the file's thread has carried out all it was asked, and what it said is taken in.
inline void wait_for_file_thread(Desktop& desktop) {
    poll_until(desktop, [&] { return !desktop.unsent.keeper->busy(); });
    desktop.poll();
}

// Until the settings files' threads have carried out all they were asked, and what they said is taken in.
inline void wait_for_settings_writes(Desktop& desktop) {
    poll_until(desktop, [&] {
        return !desktop.settings_writes.writer->busy() && !desktop.settings_writes.call_files->busy();
    });
    desktop.poll();
}

// Until the file holds the outbox as it is, or the last save failed.
inline void wait_for_save(Desktop& desktop) {
    desktop.poll();
    poll_until(desktop, [&] { return desktop.unsent_kept() || desktop.unsent.failed_version.has_value(); });
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), world.services());
        wait_for_restore(*desktop);
        world.settle_audio_listing(*desktop);
    }

    void deliver(ResultData result) {
        desktop->result_sender.send(std::move(result));
        desktop->poll();
    }

    void poll_until_idle() { test::poll_until_idle(*desktop); }

    SilentServer silent;
    kestrion::testing::TempHome home;
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", home.config_home().string()};
    kestrion::testing::FakeWorld world;
    std::unique_ptr<Desktop> desktop;
};

}  // namespace kestrion::gui::test

// Whether a JACK server listens, asked without JACK's library: by its request socket, named as JACK's
// clients name it, and only a socket that accepts counts (one a dead server left behind refuses).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "audio/jack_server_presence.hpp"

namespace kestrion::audio::test {
namespace {

TEST(JackServerPresence, TheSocketIsNamedAsJackNamesIt) {
    EXPECT_EQ(jack_server_socket_path("default", false, 1000), "/dev/shm/jack_default_1000_0");
    EXPECT_EQ(jack_server_socket_path("default", true, 1000), "/dev/shm/jack_default_0");
    EXPECT_EQ(jack_server_socket_path("studio/a\\b", false, 0), "/dev/shm/jack_studio_a_b_0_0");
}

// A socket of a server name of this test's own, so that nothing else on the machine is met or touched.
class OwnJackServerName : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        ::unsetenv("JACK_PROMISCUOUS_SERVER");
    }
    void TearDown() override {
        if (socket_ >= 0) ::close(socket_);
        std::filesystem::remove(path_);
        ::unsetenv("JACK_DEFAULT_SERVER");
    }

    void bind_socket(bool listening) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        if (listening) {
            ASSERT_EQ(::listen(socket_, 1), 0);
        }
    }

    std::string name_ = "kestrion-test-" + std::to_string(::getpid());
    std::string path_ = jack_server_socket_path(name_, false, ::geteuid());
    int socket_ = -1;
};

TEST_F(OwnJackServerName, OnlyASocketThatAcceptsIsAServer) {
    EXPECT_FALSE(jack_server_listening(nullptr)) << "no socket";
    bind_socket(false);
    EXPECT_FALSE(jack_server_listening(nullptr)) << "a socket left behind, nobody listening";
    ::close(socket_);
    socket_ = -1;
    std::filesystem::remove(path_);
    bind_socket(true);
    EXPECT_TRUE(jack_server_listening(nullptr)) << "the default server, by JACK_DEFAULT_SERVER";
    EXPECT_TRUE(jack_server_listening(name_.c_str())) << "the server named";
    EXPECT_FALSE(jack_server_listening("kestrion-test-nobody"));
}

}  // namespace
}  // namespace kestrion::audio::test

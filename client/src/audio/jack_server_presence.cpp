/*
 * Finds out whether a JACK server is running by connecting to its Unix socket and closing the
 * connection at once. The path is built from the server name, the user and JACK's environment
 * variables; any failure on the way counts as no server.
 */
#include "audio/jack_server_presence.hpp"

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrion::audio {
namespace {

constexpr std::string_view jack_shared_memory_folder = "/dev/shm";
constexpr std::string_view jack_default_server_name = "default";
constexpr int jack_request_socket_number = 0;

// A slash would otherwise split the name into folders: "a/b" becomes "a_b".
std::string rewritten_server_name(std::string_view name) {
    std::string rewritten(name);
    for (char& character : rewritten) {
        if (character == '/' || character == '\\') character = '_';
    }
    return rewritten;
}

}  // namespace

// For "default" and user 1000 this gives /dev/shm/jack_default_1000_0, and /dev/shm/jack_default_0
// when promiscuous.
std::string jack_server_socket_path(std::string_view server_name, bool promiscuous, uid_t user) {
    const std::string name = rewritten_server_name(server_name);
    if (promiscuous) return fmt::format("{}/jack_{}_{}", jack_shared_memory_folder, name, jack_request_socket_number);
    return fmt::format("{}/jack_{}_{}_{}", jack_shared_memory_folder, name, user, jack_request_socket_number);
}

bool jack_server_listening(const char* server_name) {
    if (server_name == nullptr) server_name = std::getenv("JACK_DEFAULT_SERVER");
    const std::string path =
        jack_server_socket_path(server_name != nullptr ? server_name : jack_default_server_name,
                                std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr, ::geteuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating zero needs the last byte.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    // A socket file left by a server that died refuses the connection, as an absent one does.
    const bool accepted = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return accepted;
}

}  // namespace kestrion::audio

#pragma once
// Whether a JACK server is there to answer, asked without JACK's client library: that library opens its
// database in shared memory (/dev/shm/jack_db-<uid>) before it looks for a server, and waits for ever on
// a lock there that a process killed inside its start left held, server or no server.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace kestrion::audio {

// The server's request socket, named as JACK's own clients name it: in the shared-memory folder, by
// server name and, unless the server serves every user (JACK_PROMISCUOUS_SERVER), by user.
std::string jack_server_socket_path(std::string_view server_name, bool promiscuous, uid_t user);

// Whether a server of that name (null: the one JACK_DEFAULT_SERVER names, else "default") accepts a
// connection on its request socket now.
bool jack_server_listening(const char* server_name);

}  // namespace kestrion::audio

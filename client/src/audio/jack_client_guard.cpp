// PortAudio opens a JACK client at every start, to offer JACK's devices beside ALSA's. JACK's client
// library opens its database in shared memory before it looks for the server, and a lock there that a
// process killed inside that start left held makes every later start wait for ever, though no server
// runs (ALSA and the sound server still work). This executable therefore answers PortAudio's
// jack_client_open itself (the executable's symbols come first in every library's lookup; the build
// exports this one): without a server listening there is no JACK device to offer, and JACK's library
// is not entered; with one it is called as PortAudio meant.

#include <dlfcn.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstddef>
#include <iterator>

#include "audio/jack_server_presence.hpp"

namespace {

using JackClientOpen = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);

// The options that take an argument after the status, in the order the arguments come.
constexpr int options_with_argument[] = {JackServerName, JackLoadName, JackLoadInit, JackSessionID};

jack_client_t* refuse_jack_client(jack_status_t* status) {
    if (status != nullptr) *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
    return nullptr;
}

}  // namespace

extern "C" jack_client_t* jack_client_open(const char* client_name, jack_options_t options, jack_status_t* status,
                                           ...) {
    // The arguments that follow, in JACK's order, one for each of these options that is set.
    const char* passed[std::size(options_with_argument)] = {};
    const char* server_name = nullptr;
    std::size_t count = 0;
    std::va_list arguments;
    va_start(arguments, status);
    for (const int option : options_with_argument) {
        if ((options & option) == 0) continue;
        passed[count] = va_arg(arguments, const char*);
        if (option == JackServerName) server_name = passed[count];
        ++count;
    }
    va_end(arguments);

    // A caller that asks for a server to be started gets the library's own behaviour.
    const bool start_allowed = (options & JackNoStartServer) == 0;
    if (!start_allowed && !kestrion::audio::jack_server_listening(server_name)) return refuse_jack_client(status);

    static const auto library_open = reinterpret_cast<JackClientOpen>(::dlsym(RTLD_NEXT, "jack_client_open"));
    if (library_open == nullptr) return refuse_jack_client(status);
    // The library reads as many as are set; those after them are never looked at.
    static_assert(std::size(options_with_argument) == 4);
    return library_open(client_name, options, status, passed[0], passed[1], passed[2], passed[3]);
}

/*
 * Picks the STUN server by name: a non-empty environment value wins over the one built in.
 */
#include "direct/stun_server_setting.hpp"

#include <cstdlib>

#include "build_settings.hpp"

namespace kestrion {

std::string stun_server_setting() {
    const char* named = std::getenv("KESTRION_STUN_SERVER");
    if (named != nullptr && *named != '\0') return named;
    return std::string(build::default_stun_server);
}

}  // namespace kestrion

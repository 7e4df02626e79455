#pragma once
// The STUN server the desktop asks for its public address: `KESTRION_STUN_SERVER` when the environment
// names one ("host:port" or a socket address), as KESTRION_URL names another server, else the build's
// (KESTRION_DEFAULT_STUN_SERVER). The tests, the benchmarks and scripts/try name a loopback one.

#include <string>

namespace kestrion {

std::string stun_server_setting();

}  // namespace kestrion

#pragma once
// The lines the direct game stream's workers print on their output once the handshake with their peer
// is done and media flows: `p2p-share-desktop` as it starts sending, `p2p-watch-screen` once the first
// media reached its player. The program that started them stops saying that the stream is connecting
// from these; a worker that ends before its line says why on its own.

#include <string_view>

namespace kestrion::remote_control {

inline constexpr std::string_view direct_stream_sending_report = "Direct game stream sending";
inline constexpr std::string_view direct_stream_receiving_report = "Direct game stream receiving";

}  // namespace kestrion::remote_control

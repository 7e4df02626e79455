#pragma once
// The lines a viewer worker prints on its output: once the first of the share's bytes reached its player
// (a share that is listed may send nothing: its sharer was killed, and the server keeps it for a while),
// and when the stream it shows has ended (the share stopped, or its relay closed), as opposed to its
// player being closed. The program that started it tells the user from these.

#include <string_view>

namespace kestrion::screen_share {

inline constexpr std::string_view stream_ended_report = "Screen share ended";
inline constexpr std::string_view stream_sending_report = "Screen share receiving";

}  // namespace kestrion::screen_share

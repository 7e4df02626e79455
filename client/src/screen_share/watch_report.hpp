#pragma once
// The line a viewer worker prints on its output when the stream it shows has ended (the share stopped,
// or its relay closed), as opposed to its player being closed: the program that started it tells the
// user from this.

#include <string_view>

namespace kestrion::screen_share {

inline constexpr std::string_view stream_ended_report = "Screen share ended";

}  // namespace kestrion::screen_share

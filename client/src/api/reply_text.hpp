#pragma once
// A server's reply body as a short line of text for an error message: a status line has room for one
// line, and a proxy's error page or a runaway body must neither cover the window nor fill the terminal.

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/core/bytes.hpp"

namespace kestrion::api {

// What an error message keeps of a reply's text, in characters: enough for any sentence a server
// means a person to read.
inline constexpr std::size_t longest_reply_text_chars = 300;

// `text` on one line: control characters and runs of white space become one blank, the ends are
// trimmed, and past `max_chars` characters it is cut on a character boundary and ends with "…" (as it
// does when `more_follows`). `text` must be UTF-8.
std::string one_line(std::string_view text, std::size_t max_chars, bool more_follows = false);

// A reply body as `one_line` text: invalid UTF-8 shown as U+FFFD, and a body that reads as markup (its
// first non-blank character is '<') reduced to its words, without tags, comments, scripts and styles.
// `cut` says the body read is only the start of the reply.
std::string reply_text(ByteView body, bool cut = false, std::size_t max_chars = longest_reply_text_chars);

}  // namespace kestrion::api

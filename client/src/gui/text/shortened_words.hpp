#pragma once
// Long words (paths, addresses, keys) shortened in their middle, for a message that must be fitted to
// a room: a path of eighty characters inside "Could not keep ...: <path>: Read-only file system" would
// otherwise push the reason after it out of view.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrion::gui {

// `text` with every word (a run between Unicode white space) of more than `longest_word_chars`
// characters shortened to its start and its end with "…" between, as many characters as that: the end
// from a "/" on where one is near, so that a path keeps its file's name whole.
std::string with_long_words_shortened(std::string_view text, std::size_t longest_word_chars);

}  // namespace kestrion::gui

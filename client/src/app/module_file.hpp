#pragma once
// Files that hold the desktop module's bytes for the dynamic loader to map. The anonymous file is the
// usual one: nothing is left on disk and no other process can reach it. Where a seccomp policy refuses
// anonymous files, the bytes go to a private file instead, made in a folder that only this user can
// write and reached by descriptor throughout; its names are gone before the loader maps it, which it
// does through the descriptor, as it does the anonymous file.

#include <optional>
#include <span>

namespace kestrion::app {

class PrivateFolder;

// An anonymous, close-on-exec file holding `bytes`; none when the system refuses to make one (errno
// then tells why). Throws std::system_error when the bytes cannot be written.
std::optional<int> anonymous_module_file(std::span<const unsigned char> bytes);

// A close-on-exec file holding `bytes`, written in a new 0700 folder inside `parent` and left without a
// name: the folder and the file are removed before it is returned, so nothing stays on disk whatever
// happens next and no name is left for anyone to swap. Throws Error naming `parent` and the reason.
int private_module_file(const PrivateFolder& parent, std::span<const unsigned char> bytes);

}  // namespace kestrion::app

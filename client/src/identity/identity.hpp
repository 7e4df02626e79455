#pragma once
// The installation identity: one Ed25519 key pair kept in identity.json in the user's config folder.

#include <filesystem>

#include "protocol/core/signing_key.hpp"

namespace kestrion {

// <config>/Kestrion/Kestrion/config/identity.json; Error "no user config directory" when there is none.
std::filesystem::path identity_path();

// Loads the identity, or creates it when the file does not exist. An existing file is never
// rewritten: a damaged or unreadable one fails the call and stays as it is.
SigningKey load_or_create(const std::filesystem::path& path);

}  // namespace kestrion

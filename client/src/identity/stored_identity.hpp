#pragma once
// The identity file's one record and its JSON form.

#include <string>

namespace kestrion {

struct StoredIdentity {
    std::string secret;
};

std::string stored_identity_to_json(const StoredIdentity& identity);
// Throws the JSON reader's error when the text is not a StoredIdentity.
StoredIdentity stored_identity_from_json(std::string_view text);

}  // namespace kestrion

#pragma once
// The identity file's one record and its JSON form.

#include <string>
#include <string_view>

namespace kestrion {

// The secret seed as base64url text. The text is wiped when the record is dropped.
struct StoredIdentity {
    std::string secret;

    ~StoredIdentity();
};

// The compact form {"secret":"..."}. The caller wipes the returned text when done with it.
std::string stored_identity_to_json(const StoredIdentity& identity);
// Throws the JSON reader's error (json::ReadError) when the text is not a StoredIdentity.
StoredIdentity stored_identity_from_json(std::string_view text);

}  // namespace kestrion

#include "identity/stored_identity.hpp"

#include <sodium.h>

#include "protocol/json/record.hpp"

namespace kestrion {

constexpr auto json_record(const StoredIdentity*) {
    return json::record("StoredIdentity", json::field("secret", &StoredIdentity::secret));
}

namespace {

// Room for the braces, the quoted key, the colon and the quotes around the value.
constexpr std::size_t json_overhead = 16;

}  // namespace

StoredIdentity::~StoredIdentity() { sodium_memzero(secret.data(), secret.size()); }

std::string stored_identity_to_json(const StoredIdentity& identity) {
    // Reserved up front so that growing never leaves a copy of the secret in freed memory.
    std::string out;
    out.reserve(identity.secret.size() + json_overhead);
    json::append_compact_json(out, identity);
    return out;
}

StoredIdentity stored_identity_from_json(std::string_view text) {
    return json::from_json_text<StoredIdentity>(text);
}

}  // namespace kestrion

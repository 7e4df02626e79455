#include "identity/stored_identity.hpp"

#include <nlohmann/json.hpp>

#include "protocol/core/error.hpp"

namespace kestrion {

std::string stored_identity_to_json(const StoredIdentity& identity) {
    return nlohmann::ordered_json{{"secret", identity.secret}}.dump();
}

StoredIdentity stored_identity_from_json(std::string_view text) {
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) throw Error("invalid identity file: not JSON");
    if (document.is_object()) {
        const auto secret = document.find("secret");
        if (secret == document.end()) throw Error("missing field `secret`");
        if (!secret->is_string()) throw Error("invalid type: expected a string");
        return {secret->get<std::string>()};
    }
    if (document.is_array() && document.size() == 1 && document[0].is_string()) {
        return {document[0].get<std::string>()};
    }
    throw Error("invalid type: expected struct StoredIdentity");
}

}  // namespace kestrion

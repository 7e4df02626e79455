/*
 * Turns entries of the test server's request log into values the API tests can compare directly.
 * The header lookups all read through one function that lowers the names and keeps the logged
 * order, so callers pass and expect lower-case names.
 */
#include "api_fixture.hpp"

#include <algorithm>

#include "protocol/core/error.hpp"

namespace kestrion::api::testing {

std::vector<std::string> error_chain_of(const std::exception& error) { return error_chain(error); }

std::vector<std::pair<std::string, std::string>> logged_headers(const nlohmann::json& entry) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& pair : entry.at("headers")) {
        std::string name = pair.at(0).get<std::string>();
        // Taking the character as unsigned char matters, since std::tolower is undefined for
        // negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers.emplace_back(name, pair.at(1).get<std::string>());
    }
    return headers;
}

std::optional<std::string> logged_header(const nlohmann::json& entry, std::string_view name) {
    for (const auto& [header, value] : logged_headers(entry)) {
        if (header == name) return value;
    }
    return std::nullopt;
}

std::vector<std::string> program_header_names(const nlohmann::json& entry) {
    std::vector<std::string> names;
    for (const auto& [header, value] : logged_headers(entry)) {
        if (header.starts_with("x-kestrion-") || header == "content-type") names.push_back(header);
    }
    return names;
}

std::vector<std::string> signing_header_names() {
    return {"x-kestrion-key", "x-kestrion-version", "x-kestrion-timestamp", "x-kestrion-nonce",
            "x-kestrion-signature"};
}

nlohmann::json ApiTest::last_request() const {
    // Works on a copy of the log; an empty one throws, because back() on an empty vector is
    // undefined.
    const auto all = requests();
    if (all.empty()) throw Error("the server logged no request");
    return all.back();
}

}  // namespace kestrion::api::testing

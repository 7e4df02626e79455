/*
 * Makes uniquely named directories under the system's temporary directory, deletes them with their
 * owner, and builds on that a private home for one user of the client. The home starts with just
 * an empty config directory; the identity file must be written by something else before the public
 * key can be asked for. That key is derived afresh from the stored seed on each call.
 */
#include "support/temp_home.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/core/base64.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::testing {

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so it needs a writable copy that ends in a NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempHome::TempHome() : directory_("kestrion-home-") {
    std::filesystem::create_directories(config_home());
}

std::filesystem::path TempHome::identity_path() const {
    return config_home() / "Kestrion" / "Kestrion" / "config" / "identity.json";
}

std::string TempHome::public_key_text() const {
    std::ifstream in(identity_path());
    if (!in) {
        throw std::runtime_error("no identity under " + path().string());
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto seed = base64url_decode(nlohmann::json::parse(text).at("secret").get<std::string>());
    // The fixed-size span below does not check the length itself.
    if (seed.size() != 32) {
        throw std::runtime_error("identity seed is not 32 bytes");
    }
    return SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32)).public_key_text();
}

std::map<std::string, std::string> TempHome::environment() const {
    return {{"HOME", path().string()}, {"XDG_CONFIG_HOME", config_home().string()}};
}

}  // namespace kestrion::testing

#include "support/temp_home.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace kestrion::testing {

TempDirectory::TempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempHome::TempHome() : directory_("kestrion-home-") {
    std::filesystem::create_directories(config_home());
}

std::filesystem::path TempHome::identity_path() const {
    return config_home() / "Kestrion" / "Kestrion" / "config" / "identity.json";
}

std::map<std::string, std::string> TempHome::environment() const {
    return {{"HOME", path().string()}, {"XDG_CONFIG_HOME", config_home().string()}};
}

}  // namespace kestrion::testing

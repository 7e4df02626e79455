#pragma once
// A temporary HOME and XDG_CONFIG_HOME for one user of the kestrion binary, removed when dropped.

#include <filesystem>
#include <map>
#include <string>

namespace kestrion::testing {

class TempDirectory {
public:
    explicit TempDirectory(const std::string& prefix = "kestrion-test-");
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TempHome {
public:
    TempHome();

    const std::filesystem::path& path() const { return directory_.path(); }
    std::filesystem::path config_home() const { return path() / ".config"; }
    // Where the client keeps its identity under this home.
    std::filesystem::path identity_path() const;
    // The public-key text of the identity the client created under this home (throws when there is
    // none yet), so a test can name this user to another one.
    std::string public_key_text() const;
    // HOME and XDG_CONFIG_HOME for a child run as this user.
    std::map<std::string, std::string> environment() const;

private:
    TempDirectory directory_;
};

}  // namespace kestrion::testing

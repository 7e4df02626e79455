#pragma once
// Opens a web address in the user's browser: what a link in drawn text does when it is clicked.

#include <optional>
#include <string>

namespace kestrion::gui {

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(const std::string& url) = 0;
    // Once per failure, why a link could not be opened ("xdg-open is not installed"); the opener may
    // learn of it after `open` has returned.
    virtual std::optional<std::string> take_failure() { return std::nullopt; }
};

}  // namespace kestrion::gui

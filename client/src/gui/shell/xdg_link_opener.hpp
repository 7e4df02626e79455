#pragma once
// Opens web addresses in the user's browser through `xdg-open`, the address passed as one argument
// (no shell in between), the child reaped by a thread of its own.

#include <string>

#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class XdgLinkOpener final : public LinkOpener {
public:
    // `program` is looked up on PATH; tests name a stand-in.
    explicit XdgLinkOpener(std::string program = "xdg-open");
    // Only "https://" and "http://" addresses are opened; anything else is ignored.
    void open(const std::string& url) override;

private:
    std::string program_;
};

}  // namespace kestrion::gui

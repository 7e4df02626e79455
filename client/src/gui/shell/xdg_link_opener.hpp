#pragma once
// Opens web addresses in the user's browser through `xdg-open`, the address passed as one argument
// (no shell in between), the child reaped by a thread of its own. An opener that is missing, or that
// fails, is reported once through `take_failure`, with the first line it wrote on its error output.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class XdgLinkOpener final : public LinkOpener {
public:
    // `program` is looked up on PATH; tests name a stand-in. `wake` is called from the waiting thread
    // when a failure comes in after `open` returned (a repaint, so that a frame reports it).
    explicit XdgLinkOpener(std::string program = "xdg-open", std::function<void()> wake = {});
    // Only "https://" and "http://" addresses are opened; anything else is ignored.
    void open(const std::string& url) override;
    std::optional<std::string> take_failure() override;

private:
    struct Failures {
        std::mutex mutex;
        std::optional<std::string> latest;
    };

    std::string program_;
    std::function<void()> wake_;
    std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
};

}  // namespace kestrion::gui

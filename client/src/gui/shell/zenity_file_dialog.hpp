#pragma once
// The composer's multi-select file dialog: `zenity --file-selection --multiple` as a child process whose
// answer a later frame collects, so the frame loop never waits for the user; the dialog's end wakes the
// loop for that frame.

#include <functional>
#include <string>

#include <sys/types.h>

#include "gui/views/view_services.hpp"

namespace kestrion::gui {

class ZenityFileDialog final : public FileDialog {
public:
    // `program` is looked up on PATH; tests name a stand-in that prints the chosen paths. `wake` is
    // called from another thread as the dialog ends (a repaint, so that a frame takes its answer).
    explicit ZenityFileDialog(std::string program = "zenity", std::function<void()> wake = {});
    ~ZenityFileDialog() override;   // a dialog still open is killed and reaped
    ZenityFileDialog(const ZenityFileDialog&) = delete;
    ZenityFileDialog& operator=(const ZenityFileDialog&) = delete;

    bool start(const std::string& purpose) override;
    // The paths once the dialog has ended: in the dialog's order, none when it was cancelled or failed.
    std::optional<FileChoice> take_chosen() override;

private:
    void drain_output();
    void close_output();

    std::string program_;
    std::function<void()> wake_;
    pid_t child_ = -1;
    int output_ = -1;   // our non-blocking end of the child's standard output
    std::string answer_;
    std::string purpose_;
};

}  // namespace kestrion::gui

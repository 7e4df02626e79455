#pragma once
// The status line as a property of the native window, _KESTRION_STATUS_LINE (UTF-8 text; absent while
// there is none), so that tools outside the process, assistive ones and the end-to-end tests, can read
// what the line says without reading pixels. The connection indicator's text is published the same way,
// as _KESTRION_CONNECTION, and where the floating windows are, as _KESTRION_WINDOW_PLACES.

#include <optional>
#include <string>

struct GLFWwindow;

namespace kestrion::gui {

class StatusProperty {
public:
    explicit StatusProperty(GLFWwindow* window, const char* name = "_KESTRION_STATUS_LINE")
        : window_(window), name_(name) {}
    // Sets the property when the text differs from the one last published.
    void publish(const std::optional<std::string>& status);

private:
    GLFWwindow* window_;
    const char* name_;
    std::optional<std::string> published_;
};

}  // namespace kestrion::gui

/*
 * Mirrors an optional text into a property of the X11 window: a present text replaces the value,
 * an absent one deletes the property, and an unchanged one sends nothing.
 */
#include "gui/shell/status_property.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace kestrion::gui {

void StatusProperty::publish(const std::optional<std::string>& status) {
    if (status == published_) return;
    published_ = status;
    Display* display = glfwGetX11Display();
    const ::Window window = glfwGetX11Window(window_);
    if (display == nullptr || window == 0) return;
    const Atom property = XInternAtom(display, name_, False);
    if (status) {
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(status->data()), static_cast<int>(status->size()));
    } else {
        XDeleteProperty(display, window, property);
    }
    // Xlib buffers requests, so without the flush other clients could see the change late.
    XFlush(display);
}

}  // namespace kestrion::gui

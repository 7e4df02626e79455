#pragma once
// The one native window of the desktop: GLFW with an OpenGL 3.3 context. Its input callbacks put every
// event, in order, into an InputFeed and ask the RepaintClock for a frame.

#include <string>

#include "gui/shell/input_feed.hpp"
#include "gui/shell/repaint_clock.hpp"

struct GLFWwindow;

namespace kestrion::gui {

struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

class NativeWindow {
public:
    // Initialises GLFW and opens the window; throws Error with GLFW's own description when it cannot.
    NativeWindow(const WindowOptions& options, InputFeed& input, RepaintClock& repaint);
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    // Closes the window and ends GLFW.
    ~NativeWindow();

    GLFWwindow* handle() const { return window_; }
    // A hidden window whose OpenGL context shares the window's textures, for another thread to put a
    // texture up while the window draws; null where it could not be made. Made at the first call (on
    // the window's thread): a second context costs the software renderer tens of milliseconds, which
    // the first frame does not wait for.
    GLFWwindow* upload_context();

    void show();
    void hide();
    void focus();
    bool visible() const;
    // The close request stands until it is cancelled; the frame loop ends after a frame that leaves it.
    void request_close();
    void cancel_close();
    bool close_requested() const;

    // Waits for events or until `seconds` have passed (negative: no limit), then handles those that came.
    void wait_events(double seconds);
    void poll_events();
    void present();

private:
    GLFWwindow* window_ = nullptr;
    GLFWwindow* upload_context_ = nullptr;
    bool upload_context_tried_ = false;
    InputFeed& input_;
    RepaintClock& repaint_;

    friend struct WindowCallbacks;
};

// Interrupts `wait_events` from any thread (GLFW must be initialised).
void wake_window_loop();

}  // namespace kestrion::gui

/*
 * Owns GLFW's lifetime, the window with its OpenGL context, and a hidden second context that
 * shares its textures. GLFW calls the static callbacks while events are waited for or polled; they
 * turn its arguments into FrameEvents, queue them in the InputFeed and ask the RepaintClock for a
 * frame. Nothing reaches ImGui from here directly. Failures arrive through GLFW's error callback,
 * which keeps the text for the exception thrown afterwards.
 */
#include "gui/shell/native_window.hpp"

#include <mutex>

#include <GLFW/glfw3.h>

#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* upload_context_name = "kestrion-texture-upload";

// GLFW calls the error callback on the thread whose call failed, so the text needs a lock.
std::mutex last_error_mutex;
std::string last_error;

void remember_error(int, const char* description) {
    const std::lock_guard lock(last_error_mutex);
    // Copied, because GLFW's string need not outlive the callback.
    last_error = description ? description : "unknown GLFW error";
}

[[noreturn]] void throw_glfw_error(const char* what) {
    const std::lock_guard lock(last_error_mutex);
    throw Error(last_error.empty() ? std::string(what) : last_error);
}

// OpenGL 3.3 core, for the window and the upload context alike.
void ask_for_core_context() {
    // Hints stick until glfwDefaultWindowHints, so both callers reset them once their window is
    // made.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
}

InputAction action_of(int glfw_action) {
    if (glfw_action == GLFW_PRESS) return InputAction::press;
    if (glfw_action == GLFW_REPEAT) return InputAction::repeat;
    return InputAction::release;
}

}  // namespace

// GLFW takes plain function pointers, so these are static and find their NativeWindow through the
// window's user pointer.
struct WindowCallbacks {
    static NativeWindow& of(GLFWwindow* window) {
        return *static_cast<NativeWindow*>(glfwGetWindowUserPointer(window));
    }
    static void deliver(GLFWwindow* window, FrameEvent event) {
        NativeWindow& self = of(window);
        // Queued before the repaint is asked for, so the frame that follows finds the event.
        self.input_.push(std::move(event));
        self.repaint_.request_now();
    }

    static void key(GLFWwindow* window, int key, int, int action, int modifiers) {
        deliver(window, KeyEvent{key, action_of(action), modifiers});
    }
    static void button(GLFWwindow* window, int button, int action, int modifiers) {
        deliver(window, ButtonEvent{button, action_of(action), modifiers});
    }
    static void scroll(GLFWwindow* window, double dx, double dy) {
        deliver(window, WheelEvent{static_cast<float>(dx), static_cast<float>(dy)});
    }
    static void character(GLFWwindow* window, unsigned int codepoint) {
        deliver(window, TextEvent{static_cast<char32_t>(codepoint)});
    }
    static void cursor(GLFWwindow* window, double x, double y) {
        deliver(window, PointerEvent{static_cast<float>(x), static_cast<float>(y), true});
    }
    static void enter(GLFWwindow* window, int entered) {
        double x = 0;
        double y = 0;
        // The enter callback carries no position, so it is asked for. On leaving, `inside` is
        // false and the feed drops the pointer.
        glfwGetCursorPos(window, &x, &y);
        deliver(window, PointerEvent{static_cast<float>(x), static_cast<float>(y), entered != 0});
    }
    static void focus(GLFWwindow* window, int focused) { deliver(window, FocusEvent{focused != 0}); }
    static void redraw(GLFWwindow* window) { of(window).repaint_.request_now(); }
    static void resized(GLFWwindow* window, int, int) { of(window).repaint_.request_now(); }
};

NativeWindow::NativeWindow(const WindowOptions& options, InputFeed& input, RepaintClock& repaint)
    : input_(input), repaint_(repaint) {
    // GLFW allows this before glfwInit, and it has to come first for a failed initialisation to
    // leave its message.
    glfwSetErrorCallback(remember_error);
    if (!glfwInit()) throw_glfw_error("cannot initialise GLFW");
    ask_for_core_context();
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.title.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.title.c_str());
    window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
        // The destructor does not run when the constructor throws, so GLFW is shut down here.
        glfwTerminate();
        throw_glfw_error("cannot open the window");
    }
    glfwDefaultWindowHints();
    glfwSetWindowSizeLimits(window_, options.min_width, options.min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window_);
    // Acts on the current context, so it follows glfwMakeContextCurrent.
    glfwSwapInterval(1);

    // Set before the callbacks, since of() dereferences it. It holds this object's address, so the
    // object must stay where it is.
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, WindowCallbacks::key);
    glfwSetMouseButtonCallback(window_, WindowCallbacks::button);
    glfwSetScrollCallback(window_, WindowCallbacks::scroll);
    glfwSetCharCallback(window_, WindowCallbacks::character);
    glfwSetCursorPosCallback(window_, WindowCallbacks::cursor);
    glfwSetCursorEnterCallback(window_, WindowCallbacks::enter);
    glfwSetWindowFocusCallback(window_, WindowCallbacks::focus);
    glfwSetWindowRefreshCallback(window_, WindowCallbacks::redraw);
    glfwSetFramebufferSizeCallback(window_, WindowCallbacks::resized);
    // GLFW has set the close flag by the time it calls this; the loop only needs a frame in which
    // to see it.
    glfwSetWindowCloseCallback(window_, WindowCallbacks::redraw);
    repaint_.start_waking();
}

NativeWindow::~NativeWindow() {
    // Waking ends while GLFW still runs, as an empty event can be posted only between glfwInit and
    // glfwTerminate.
    repaint_.stop_waking();
    // GLFW requires that the context is not current on another thread when its window is
    // destroyed.
    if (upload_context_ != nullptr) glfwDestroyWindow(upload_context_);
    glfwDestroyWindow(window_);
    glfwTerminate();
}

// Made on first request and tried once: after a failure each later call returns null without
// another attempt, so callers must be ready for null.
GLFWwindow* NativeWindow::upload_context() {
    if (upload_context_ != nullptr || upload_context_tried_) return upload_context_;
    upload_context_tried_ = true;
    // Never shown, and named apart from the window so that nothing looking for the window finds it.
    ask_for_core_context();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, upload_context_name);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, upload_context_name);
    // The last argument makes the new context share the window's objects, so a texture filled in
    // one can be drawn in the other. Creating it leaves the current context as it was.
    upload_context_ = glfwCreateWindow(1, 1, upload_context_name, nullptr, window_);
    // Otherwise GLFW_VISIBLE would stay false for the next window created.
    glfwDefaultWindowHints();
    return upload_context_;
}

void NativeWindow::show() { glfwShowWindow(window_); }
void NativeWindow::hide() { glfwHideWindow(window_); }
void NativeWindow::focus() { glfwFocusWindow(window_); }
bool NativeWindow::visible() const { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0; }

void NativeWindow::request_close() {
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
    // Setting the flag from code does not fire the close callback, so a sleeping loop would not
    // notice without this.
    repaint_.request_now();
}
void NativeWindow::cancel_close() { glfwSetWindowShouldClose(window_, GLFW_FALSE); }
bool NativeWindow::close_requested() const { return glfwWindowShouldClose(window_) != 0; }

// A negative time sleeps until an event comes, 0 returns at once, and 0.5 waits half a second at
// most.
void NativeWindow::wait_events(double seconds) {
    if (seconds < 0) {
        glfwWaitEvents();
    } else {
        glfwWaitEventsTimeout(seconds);
    }
}

void NativeWindow::poll_events() { glfwPollEvents(); }

// With the swap interval of 1 this may block until the next screen refresh.
void NativeWindow::present() { glfwSwapBuffers(window_); }

// GLFW allows this call from any thread; it makes a wait_events() in progress return.
void wake_window_loop() { glfwPostEmptyEvent(); }

}  // namespace kestrion::gui

#pragma once
// The desktop's event loop: no frame is drawn while nothing changes. It sleeps in GLFW until the
// earliest requested repaint or the next window event, carries out queued window commands, then draws
// one frame (and one more, so that layout that depends on the previous frame settles), and ends after
// a frame that left a close request standing, hiding the window as it ends.

#include <functional>

#include "gui/shell/frame_events.hpp"
#include "gui/shell/input_feed.hpp"
#include "gui/shell/native_window.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/shell/viewport_queue.hpp"

namespace kestrion::gui {

// Fills the window with the panels' background and shows it: a new window shows black (or whatever the
// system leaves in it) until its first frame, which waits for the fonts and the rest of the start.
void show_background(NativeWindow& window);

class FrameLoop {
public:
    using Frame = std::function<void(const FrameInput&)>;
    using BetweenFrames = std::function<void()>;
    using FrameShown = std::function<void()>;

    FrameLoop(NativeWindow& window, InputFeed& input, RepaintClock& repaint, ViewportQueue& commands)
        : window_(window), input_(input), repaint_(repaint), commands_(commands) {}

    // Calls `frame` between ImGui's NewFrame and Render, once per drawn frame, until the window closes;
    // `between` before each drawn frame, outside ImGui's frame (where the fonts may change); `shown` once
    // the frame is on the screen (or done, while the window is hidden), so that what it tells others
    // about the frame is already true of the window they look at.
    void run(const Frame& frame, const BetweenFrames& between = {}, const FrameShown& shown = {});

private:
    void carry_out_commands();
    // Whether the frame was drawn with a close request standing.
    bool draw(const Frame& frame);
    void present();

    NativeWindow& window_;
    InputFeed& input_;
    RepaintClock& repaint_;
    ViewportQueue& commands_;
};

}  // namespace kestrion::gui

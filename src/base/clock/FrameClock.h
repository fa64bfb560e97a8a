#pragma once

#include <functional>

struct GLFWwindow;

namespace base {

class WindowSize;

// The clock of the frames, of both APIs and of the benchmark alike: the
// window library's monotonic timer, in seconds since the library was
// initialised, less the seconds the frames were paused.
class FrameClock {
public:
    static double now();

    // While hidden() holds (the window has nothing to draw into, or is
    // minimised), waits for the window system's events without drawing and
    // without spinning, with the clock stopped: the paused seconds are no
    // frame's and no benchmark's. It wakes a few times a second, so that
    // hidden() can also end the wait on a signal.
    static void pauseWhile(const std::function<bool()>& hidden);
    // Seconds paused in all.
    static double pausedSeconds();

    // Keeps size up to date from the window's events: its framebuffer size
    // and whether it is minimised. size must outlive the window.
    static void follow(GLFWwindow* window, WindowSize& size);
};

} // namespace base

/*
 * Keeps one stoppable clock over GLFW's timer, shared by the time readings and the pause, and
 * feeds a window's size and minimised state into a WindowSize. Waiting in pauseWhile also runs the
 * callbacks that follow installs, so a hidden() that reads that WindowSize sees the change that
 * ends the pause.
 */
#include "base/clock/FrameClock.h"

#include <GLFW/glfw3.h>

#include "base/core/StoppableClock.h"
#include "base/core/WindowSize.h"

namespace base {

namespace {

StoppableClock& clock() {
    static StoppableClock instance(glfwGetTime);
    return instance;
}

// Seconds between two looks at whether the pause is over, when no event comes.
constexpr double pauseWakeUp = 0.25;

// Needs follow() to have set the user pointer first; nothing else may replace it.
WindowSize& sizeOf(GLFWwindow* window) { return *static_cast<WindowSize*>(glfwGetWindowUserPointer(window)); }

} // namespace

double FrameClock::now() { return clock().now(); }

void FrameClock::pauseWhile(const std::function<bool()>& hidden) {
    if (!hidden())
        return;
    clock().stop();
    while (hidden())
        glfwWaitEventsTimeout(pauseWakeUp);
    clock().resume();
}

double FrameClock::pausedSeconds() { return clock().stoppedSeconds(); }

void FrameClock::follow(GLFWwindow* window, WindowSize& size) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // The callbacks report only later changes, so the present size is read here.
    size.reset(width, height);
    glfwSetWindowUserPointer(window, &size);
    glfwSetFramebufferSizeCallback(
        window, [](GLFWwindow* w, int newWidth, int newHeight) { sizeOf(w).resized(newWidth, newHeight); });
    glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int iconified) { sizeOf(w).iconified(iconified != 0); });
}

} // namespace base

/*
 * Turns a window mode into GLFW hints, a size and a monitor, and creates the window from them.
 */
#include "base/clock/NativeWindow.h"

#include <GLFW/glfw3.h>

namespace base {

GLFWwindow* createNativeWindow(int width, int height, const std::string& title, WindowMode mode) {
    // Set on every call because GLFW keeps hints between windows: an invisible one would otherwise
    // leave the next hidden too.
    glfwWindowHint(GLFW_VISIBLE, mode == WindowMode::invisible ? GLFW_FALSE : GLFW_TRUE);
    GLFWmonitor* monitor = nullptr;
    if (mode == WindowMode::fullscreen) {
        monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* video = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!video)
            return nullptr;
        // The monitor's own mode: the window covers it without a mode switch.
        glfwWindowHint(GLFW_RED_BITS, video->redBits);
        glfwWindowHint(GLFW_GREEN_BITS, video->greenBits);
        glfwWindowHint(GLFW_BLUE_BITS, video->blueBits);
        glfwWindowHint(GLFW_REFRESH_RATE, video->refreshRate);
        width = video->width;
        height = video->height;
    }
    // A null monitor gives an ordinary window.
    return glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
}

} // namespace base

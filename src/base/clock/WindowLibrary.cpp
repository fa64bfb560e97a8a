#include "base/clock/WindowLibrary.h"

#include <stdexcept>
#include <vector>

#include <GLFW/glfw3.h>

#include "base/core/MonitorChoice.h"

namespace base {

namespace {

bool initialised = false;

} // namespace

WindowLibrary::WindowLibrary(const Reporting& reporting, bool terminateAtEnd) : terminates(terminateAtEnd) {
    // A second owner's destructor would pull GLFW away from the first.
    if (initialised)
        throw std::logic_error("GLFW is initialised already: one WindowLibrary at a time");
    glfwSetErrorCallback(reporting.errors);
    if (glfwInit() == GLFW_FALSE) {
        // GLFW has cleaned up after itself: there is nothing to terminate.
        if (reporting.failed)
            reporting.failed();
        throw std::runtime_error("Could not initialize GLFW");
    }
    initialised = true;
}

WindowLibrary::~WindowLibrary() {
    if (terminates)
        glfwTerminate();
    initialised = false;
}

std::optional<int> windowRefreshRate(const WindowLibrary&, GLFWwindow* window) {
    GLFWmonitor* monitor = window ? glfwGetWindowMonitor(window) : nullptr;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (!monitor && window && count > 1) {
        // Wayland tells no window's position, and GLFW reports that as an
        // error: asked with the error callback off, so that it says nothing.
        const GLFWerrorfun callback = glfwSetErrorCallback(nullptr);
        glfwGetError(nullptr);
        ScreenRect rect;
        glfwGetWindowPos(window, &rect.x, &rect.y);
        glfwGetWindowSize(window, &rect.width, &rect.height);
        const bool told = glfwGetError(nullptr) == GLFW_NO_ERROR;
        glfwSetErrorCallback(callback);
        std::vector<ScreenRect> screens;
        for (int i = 0; i < count; ++i) {
            ScreenRect screen;
            glfwGetMonitorPos(monitors[i], &screen.x, &screen.y);
            if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
                screen.width = mode->width;
                screen.height = mode->height;
            }
            screens.push_back(screen);
        }
        if (const auto index = told ? monitorOfWindow(rect, screens) : std::nullopt)
            monitor = monitors[*index];
    }
    if (!monitor)
        monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode || mode->refreshRate <= 0)
        return std::nullopt;
    return mode->refreshRate;
}

} // namespace base

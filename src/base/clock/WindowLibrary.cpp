#include "base/clock/WindowLibrary.h"

#include <stdexcept>

#include <GLFW/glfw3.h>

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

std::optional<int> primaryRefreshRate(const WindowLibrary&) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode || mode->refreshRate <= 0)
        return std::nullopt;
    return mode->refreshRate;
}

} // namespace base

#pragma once

#include <optional>

struct GLFWwindow;

namespace base {

// GLFW, initialised while this object lives: the one owner of the window
// library's initialisation, which both APIs' windows, the frame clock and the
// Vulkan instance's extensions need. GLFW's state is the process's, so one
// lives at a time; its destructor terminates GLFW, which destroys any window
// left, also after a set-up that failed halfway. What needs GLFW takes the
// object as proof that it is initialised.
class WindowLibrary {
public:
    // How an API hears of GLFW, each in its own words: the error callback
    // (none: GLFW's errors go unheard), installed before the initialisation
    // so that it hears why that failed, and what a failed initialisation
    // throws.
    struct Reporting {
        void (*errors)(int code, const char* description) = nullptr;
        // Throws; when it returns, or there is none, std::runtime_error
        // "Could not initialize GLFW" is thrown.
        void (*failed)() = nullptr;
    };

    // Throws std::logic_error while another one lives. Without terminateAtEnd
    // GLFW stays initialised when this object ends, until the process does
    // (the Vulkan side never terminates it).
    explicit WindowLibrary(const Reporting& reporting, bool terminateAtEnd = true);
    ~WindowLibrary();

    WindowLibrary(const WindowLibrary&) = delete;
    WindowLibrary& operator=(const WindowLibrary&) = delete;

private:
    bool terminates;
};

// The refresh rate in Hz of the monitor the window is on, as its current
// video mode gives it: a fullscreen window's monitor, else the one that
// holds most of the window. Where the window system does not tell a
// window's position (Wayland) or the window is on no monitor, the primary
// monitor's. None without a monitor or where the mode does not say.
std::optional<int> windowRefreshRate(const WindowLibrary& library, GLFWwindow* window);

} // namespace base

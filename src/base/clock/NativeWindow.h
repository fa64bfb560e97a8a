#pragma once

#include <string>

struct GLFWwindow;

namespace base {

// How the window library's window is shown.
enum class WindowMode {
    windowed,   // of the size asked for
    fullscreen, // the primary monitor, at its current video mode
    invisible,  // never shown (a context to ask the driver what it is)
};

// Makes the window library's window with the hints set before; the window
// library must be initialised. Null when the library cannot make it (its
// error callback has said why), or when there is no monitor to fill.
GLFWwindow* createNativeWindow(int width, int height, const std::string& title, WindowMode mode);

} // namespace base

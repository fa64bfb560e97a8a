#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Screenshot;

// A connection to an X server, by default the test process's own Xvfb, to
// find the program's window, read its title, take its picture and ask it to
// close, all without starting other programs. X errors (a window that
// vanishes while it is read) fail the single call, not the test process.
// Xlib is not made thread-safe here: only one thread may use X.
class XDisplay {
public:
    struct Window {
        unsigned long id;
        std::string title;
    };

    // Throws std::runtime_error when the server cannot be reached.
    XDisplay();
    explicit XDisplay(const std::string& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }

    // Top-level windows whose title starts with "[GL] " or "[VK] ".
    std::vector<Window> programWindows();

    // The window's pixels; false when it could not be read.
    bool capture(unsigned long window, Screenshot& shot);

    // Sends the close request that a window manager's close button sends.
    bool requestClose(unsigned long window);

    // Gives the window another size, as a tiling window manager does
    // (without one, the request takes effect at once, whatever the window's
    // size hints ask).
    bool resize(unsigned long window, int width, int height);
    // Minimises the window as a window manager does (WM_STATE Iconic, then
    // unmapped), and restores it (WM_STATE Normal, mapped).
    bool minimise(unsigned long window);
    bool restore(unsigned long window);
    // The process that made the window (its _NET_WM_PID); -1 when it does not say.
    long processOf(unsigned long window);
    // Where the window lies on the screen and its size, and the screen's size.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    bool areaOf(unsigned long window, Area& area);
    Area screen();

private:
    std::string titleOf(unsigned long window);
    bool setWindowState(unsigned long window, long state);

    void* display;
};

} // namespace e2e

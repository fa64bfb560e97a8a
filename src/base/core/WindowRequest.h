#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base {

// How frames are presented: Vulkan's present modes; OpenGL has the swap
// intervals that match immediate (0), fifo (1) and fifo_relaxed (-1).
enum class PresentMode { immediate, mailbox, fifo, fifoRelaxed };

// The words of the command line: "immediate", "mailbox", "fifo", "fifo_relaxed".
std::string presentModeWord(PresentMode mode);
std::optional<PresentMode> presentModeFromWord(const std::string& word);
// "immediate, mailbox, fifo and fifo_relaxed", in the order given (or with
// another last joint: "... fifo or fifo_relaxed"); "none" for none.
std::string presentModeList(const std::vector<PresentMode>& modes, const std::string& lastJoint = " and ");
const std::vector<PresentMode>& allPresentModes();

// The window a run asks for: its size or the whole screen, and how its
// frames are presented. The defaults are the benchmark's own.
struct WindowRequest {
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 600;
    // Sides of at most this many pixels; larger ones no device draws into.
    static constexpr int maxSide = 16384;

    int width = defaultWidth;
    int height = defaultHeight;
    // The primary monitor at its current video mode, instead of the size.
    bool fullscreen = false;
    // None: each API's default (Vulkan immediate, else mailbox; OpenGL swap interval 0).
    std::optional<PresentMode> presentMode;
    // OpenGL's context made through EGL, also on X11 (where it is GLX otherwise).
    bool eglContext = false;
};

// "1280x960" gives (1280, 960): two whole numbers from 1 to
// WindowRequest::maxSide joined by an 'x', digits only; anything else none.
std::optional<std::pair<int, int>> parseWindowSize(const std::string& text);

} // namespace base

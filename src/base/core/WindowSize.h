#pragma once

#include <cstdint>

namespace base {

// What a window's frames are drawn into, as the window system last told:
// the framebuffer's size in pixels and whether the window is minimised.
// A window manager may change either at any time (a tiling layout, the user).
class WindowSize {
public:
    // The size when the window is made; not a change.
    void reset(int width, int height);
    // From the window system's events.
    void resized(int width, int height);
    void iconified(bool minimised);

    int width() const { return currentWidth; }
    int height() const { return currentHeight; }
    // Nothing to draw into: a size of 0 (some systems give a minimised
    // window that size), or minimised.
    bool hidden() const { return currentWidth <= 0 || currentHeight <= 0 || minimised; }
    // The size differs from the one last taken with changeTaken().
    bool changed() const { return sizeChanged; }
    void changeTaken() { sizeChanged = false; }

    // The aspect ratio of a projection into width x height pixels, so that
    // the picture is not stretched; 1 for a size without height.
    static float aspectRatio(std::uint32_t width, std::uint32_t height);

private:
    int currentWidth = 0;
    int currentHeight = 0;
    bool minimised = false;
    bool sizeChanged = false;
};

} // namespace base

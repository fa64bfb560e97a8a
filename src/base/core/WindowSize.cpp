/*
 * Stores the framebuffer size last reported and raises a change flag when a report differs from
 * the stored size.
 */
#include "base/core/WindowSize.h"

namespace base {

void WindowSize::reset(int width, int height) {
    currentWidth = width;
    currentHeight = height;
    sizeChanged = false;
}

void WindowSize::resized(int width, int height) {
    // A repeated report neither raises the flag nor clears one still waiting to be taken.
    if (width == currentWidth && height == currentHeight)
        return;
    currentWidth = width;
    currentHeight = height;
    sizeChanged = true;
}

void WindowSize::iconified(bool value) { minimised = value; }

float WindowSize::aspectRatio(std::uint32_t width, std::uint32_t height) {
    return height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

} // namespace base

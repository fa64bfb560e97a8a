#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace base {

// A rectangle of the desktop, in screen coordinates: a window's, a monitor's.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The monitor a window is on: the one its rectangle overlaps most, the
// first of them on a tie (GLFW lists the primary first); none when it
// overlaps no monitor.
std::optional<std::size_t> monitorOfWindow(const ScreenRect& window, const std::vector<ScreenRect>& monitors);

} // namespace base

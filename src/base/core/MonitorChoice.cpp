/*
 * Picks a window's monitor by comparing the overlap areas, keeping the earlier one unless a later
 * area is strictly larger.
 */
#include "base/core/MonitorChoice.h"

#include <algorithm>

namespace base {

namespace {

long long overlap(const ScreenRect& a, const ScreenRect& b) {
    const long long width = std::min<long long>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long height = std::min<long long>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Both sides must be tested: for rectangles apart in both directions, two negative lengths
    // would multiply to a positive area.
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

std::optional<std::size_t> monitorOfWindow(const ScreenRect& window, const std::vector<ScreenRect>& monitors) {
    std::optional<std::size_t> best;
    long long bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (const long long area = overlap(window, monitors[i]); area > bestArea) {
            best = i;
            bestArea = area;
        }
    return best;
}

} // namespace base

/*
 * Measures frames by reading an injected clock: start() sets the reference points, and each
 * endFrame() then takes the time since the previous end.
 */
#include "base/core/FrameTimer.h"

#include <utility>

namespace base {

FrameTimer::FrameTimer(Clock clock, double firstFrameTime) : clock(std::move(clock)), lastFrameTime(firstFrameTime) {}

void FrameTimer::start() { lastRefresh = frameEnd = clock(); }

void FrameTimer::endFrame(const TitleRefresh& refreshTitle) {
    const double now = clock();
    ++framesSinceRefresh;
    const double sinceRefresh = now - lastRefresh;
    // Being past a positive interval with the frame already counted, titleSuffix() divides by
    // neither zero seconds nor zero frames.
    if (sinceRefresh > titleInterval) {
        refreshTitle(titleSuffix(sinceRefresh, framesSinceRefresh));
        framesSinceRefresh = 0;
        lastRefresh = now;
    }
    const double end = clock();
    lastFrameTime = end - frameEnd;
    frameEnd = end;
}

std::string FrameTimer::titleSuffix(double seconds, std::uint32_t frames) {
    const auto fps = static_cast<int>((1.0 / seconds) * frames);
    return " | " + std::to_string(seconds * 1000.0 / frames) + "ms | FPS: " + std::to_string(fps);
}

} // namespace base

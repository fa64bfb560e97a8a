#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace base {

// The frame timing of a window, one rule for both APIs: a frame lasts from
// the end of the frame before it (for the first, from the window's
// creation) to its own end, and once more than titleInterval has passed
// since the last refresh, the title shows the average frame time and the
// frame rate over the frames since.
class FrameTimer {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    // Shows the window's title followed by the suffix.
    using TitleRefresh = std::function<void(const std::string& suffix)>;

    static constexpr double titleInterval = 1.0;

    // frameTime() is firstFrameTime until the first frame has ended.
    FrameTimer(Clock clock, double firstFrameTime);

    // When the window has been made: the first frame is measured from here,
    // so that it includes the rest of the set-up.
    void start();
    // At the end of a frame, after the swap or the present and the events.
    // The title is refreshed before the frame's end is taken: its cost (a
    // round trip to the window system) counts in the frame that caused it.
    void endFrame(const TitleRefresh& refreshTitle);

    // Seconds of the last frame that ended.
    double frameTime() const { return lastFrameTime; }
    // The clock's time at which the last frame ended (the window's creation
    // before the first): the frame loops end the frame's last phase on this
    // same reading, so that the phases fit in the frame time exactly.
    double lastFrameEnd() const { return frameEnd; }

    // " | 16.666667ms | FPS: 60" for 60 frames in one second; the frame rate
    // is truncated to a whole number.
    static std::string titleSuffix(double seconds, std::uint32_t frames);

private:
    Clock clock;
    double lastFrameTime;
    double frameEnd = 0.0;
    double lastRefresh = 0.0;
    std::uint32_t framesSinceRefresh = 0;
};

} // namespace base

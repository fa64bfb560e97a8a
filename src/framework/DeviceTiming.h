#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/core/DeviceTimingSource.h"

namespace framework {

// The bookkeeping of the device's frame timings. Results are read without
// ever waiting: each frame first collects what has arrived, oldest first
// (the device finishes frames in order), so a frame's time arrives a few
// frames late. A slot is read only once the device has finished the frame
// timed in it: a reused slot may still hold an earlier frame's result. A frame whose slot still waits for an earlier
// result goes untimed rather than stall the loop, and the frames whose results have not arrived when the run ends have
// no device time.
class DeviceTiming {
public:
    // Device time in seconds of the frame with the given index.
    using Arrival = std::pair<std::size_t, double>;

    explicit DeviceTiming(base::DeviceTimingSource& source);

    std::size_t slots() const { return frameOfSlot.size(); }

    // Before the frame's device work: collects the results that are there
    // into arrived (emptied first), then times the frame in the slot if the
    // slot is free. At most slots() results arrive at once, so a vector the
    // caller reserved that many places for is filled without allocating:
    // nothing on a frame's path allocates.
    void beginFrame(std::size_t frame, std::size_t slot, std::vector<Arrival>& arrived);
    // After the frame's device work: ends the timing beginFrame started.
    void endFrame();

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    base::DeviceTimingSource& source;
    std::vector<std::size_t> frameOfSlot; // none: free
    // The slots timed and not yet read, in the order their frames were
    // issued: a ring of slots() places, since each slot is in it at most once.
    std::vector<std::size_t> pendingSlots;
    std::size_t firstPending = 0, pendingCount = 0;
    std::size_t activeSlot = none;
};

} // namespace framework

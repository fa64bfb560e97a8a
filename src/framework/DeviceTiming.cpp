/*
 * Pairs each timed frame with the slot that times it and hands out the results as they arrive.
 * beginFrame reads the finished slots before it takes one, so a slot freed in a call can be used
 * again in that call, and endFrame closes only what the last beginFrame opened.
 */
#include "framework/DeviceTiming.h"

namespace framework {

DeviceTiming::DeviceTiming(base::DeviceTimingSource& source)
    : source(source),
      frameOfSlot(source.slotCount(), none),
      pendingSlots(source.slotCount(), none) {}

void DeviceTiming::beginFrame(std::size_t frame, std::size_t slot, std::vector<Arrival>& arrived) {
    arrived.clear();
    while (pendingCount > 0) {
        const std::size_t oldest = pendingSlots[firstPending];
        if (!source.finished(oldest))
            break;
        const auto seconds = source.result(oldest);
        if (!seconds)
            break;
        arrived.emplace_back(frameOfSlot[oldest], *seconds);
        frameOfSlot[oldest] = none;
        firstPending = (firstPending + 1) % pendingSlots.size();
        --pendingCount;
    }
    activeSlot = none;
    if (slot < frameOfSlot.size() && frameOfSlot[slot] == none) {
        source.begin(slot);
        frameOfSlot[slot] = frame;
        // The place after the newest entry, wrapping round: with 3 places, firstPending 2 and
        // pendingCount 2, it is (2 + 2) % 3 = 1.
        pendingSlots[(firstPending + pendingCount) % pendingSlots.size()] = slot;
        ++pendingCount;
        activeSlot = slot;
    }
}

void DeviceTiming::endFrame() {
    if (activeSlot != none)
        source.end(activeSlot);
    activeSlot = none;
}

} // namespace framework

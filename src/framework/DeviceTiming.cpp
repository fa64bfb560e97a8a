#include "framework/DeviceTiming.h"

namespace framework {

DeviceTiming::DeviceTiming(base::DeviceTimingSource& source) : source(source), frameOfSlot(source.slotCount(), none) {}

std::vector<DeviceTiming::Arrival> DeviceTiming::beginFrame(std::size_t frame, std::size_t slot) {
    std::vector<Arrival> arrived;
    while (!pendingSlots.empty()) {
        const std::size_t oldest = pendingSlots.front();
        if (!source.finished(oldest))
            break;
        const auto seconds = source.result(oldest);
        if (!seconds)
            break;
        arrived.emplace_back(frameOfSlot[oldest], *seconds);
        frameOfSlot[oldest] = none;
        pendingSlots.pop_front();
    }
    activeSlot = none;
    if (slot < frameOfSlot.size() && frameOfSlot[slot] == none) {
        source.begin(slot);
        frameOfSlot[slot] = frame;
        pendingSlots.push_back(slot);
        activeSlot = slot;
    }
    return arrived;
}

void DeviceTiming::endFrame() {
    if (activeSlot != none)
        source.end(activeSlot);
    activeSlot = none;
}

} // namespace framework

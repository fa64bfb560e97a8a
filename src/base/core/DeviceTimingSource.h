#pragma once

#include <cstddef>
#include <optional>

namespace base {

// Where an API keeps the device's timing of a frame: timer queries in
// OpenGL, timestamp queries in Vulkan, one slot per frame in flight.
class DeviceTimingSource {
public:
    virtual ~DeviceTimingSource() = default;
    virtual std::size_t slotCount() const = 0;
    // Around the frame's device work.
    virtual void begin(std::size_t slot) = 0;
    virtual void end(std::size_t slot) = 0;
    // Whether the device has finished the work last timed in the slot (its
    // submission's fence has signalled). Until then a slot may still hold
    // the result of an earlier frame, which is never to be taken for this one.
    virtual bool finished(std::size_t slot) = 0;
    // The slot's device time in seconds if the device has given it, without
    // waiting for it; empty while it is still pending.
    virtual std::optional<double> result(std::size_t slot) = 0;
};

} // namespace base

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include <vulkan/vulkan.hpp>

#include "base/core/DeviceTimingSource.h"

namespace base::vkx {

// A pair of timestamps per frame in flight (one slot per swapchain image),
// written at the start and the end of the frame's primary command buffer.
// The slot is reset by that command buffer too, so until its submission has
// finished the pool still answers with the previous frame's timestamps.
class TimestampQueries : public DeviceTimingSource {
public:
    // Whether the submission that last wrote the slot has finished (its fence).
    using SubmissionFinished = std::function<bool(std::size_t slot)>;

    // validBits: the queue family's timestampValidBits; nanosecondsPerTick:
    // the device's timestampPeriod.
    TimestampQueries(vk::Device device, std::uint32_t slots, std::uint32_t validBits, float nanosecondsPerTick,
                     SubmissionFinished submissionFinished);

    // The command buffer the next begin and end record into.
    void use(vk::CommandBuffer commandBuffer) { current = commandBuffer; }

    std::size_t slotCount() const override { return slots; }
    void begin(std::size_t slot) override;
    void end(std::size_t slot) override;
    bool finished(std::size_t slot) override { return submissionFinished(slot); }
    std::optional<double> result(std::size_t slot) override;

    // The time between two raw timestamps, whose counter wraps at validBits.
    static double seconds(std::uint64_t start, std::uint64_t end, std::uint32_t validBits, float nanosecondsPerTick);

private:
    vk::Device device;
    std::uint32_t slots;
    std::uint32_t validBits;
    float nanosecondsPerTick;
    SubmissionFinished submissionFinished;
    vk::UniqueQueryPool pool;
    vk::CommandBuffer current;
};

} // namespace base::vkx

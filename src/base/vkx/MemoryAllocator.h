#pragma once

#include <vector>

#include <vulkan/vulkan.hpp>

#include "base/vkx/PhysicalDeviceInfo.h"

namespace base::vkx {

// A buffer with its own memory, bound at offset 0. Destruction frees the
// memory first, then the buffer.
struct BufferAllocation {
    vk::UniqueBuffer buffer;
    vk::UniqueDeviceMemory memory;
    vk::DeviceSize size = 0;
    vk::DeviceSize offset = 0;

    void release();
};

// Every allocation is dedicated: no sub-allocation, no pooling. Used during
// set-up on the thread that owns the device.
class MemoryAllocator {
public:
    MemoryAllocator(vk::Device device, const PhysicalDeviceInfo& physicalDevice);

    std::uint32_t findMemoryType(vk::MemoryPropertyFlags wanted, std::uint32_t typeBits) const;
    vk::UniqueDeviceMemory allocateHostVisible(const vk::MemoryRequirements& requirements) const;
    vk::UniqueDeviceMemory allocateDeviceLocal(const vk::MemoryRequirements& requirements) const;

    BufferAllocation createStagingBuffer(vk::DeviceSize size) const;
    // Copies the filled staging buffer into a new device-local buffer on the
    // GPU and waits for it; commandBuffer is left reset for the caller.
    BufferAllocation createDeviceLocalBuffer(const BufferAllocation& staging, vk::BufferUsageFlags usage,
                                             vk::CommandBuffer commandBuffer, vk::Queue queue) const;

    // The whole upload of static data: staging buffer, map, copy, unmap,
    // device-local copy, staging released.
    BufferAllocation upload(const void* data, vk::DeviceSize size, vk::BufferUsageFlags usage,
                            vk::CommandBuffer commandBuffer, vk::Queue queue) const;
    template <typename T>
    BufferAllocation upload(const std::vector<T>& data, vk::BufferUsageFlags usage, vk::CommandBuffer commandBuffer,
                            vk::Queue queue) const {
        return upload(data.data(), data.size() * sizeof(T), usage, commandBuffer, queue);
    }

private:
    vk::UniqueBuffer createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage) const;

    vk::Device _device;
    const PhysicalDeviceInfo* _physicalDevice;
};

} // namespace base::vkx

/*
 * Creates buffers and gives each one its own block of device memory. Static data passes through a
 * host-visible staging buffer, which the CPU fills, and is then copied by the GPU into a
 * device-local buffer. upload() runs that whole path and blocks until the copy is done. The caller
 * lends the command buffer and the queue.
 */
#include "base/vkx/MemoryAllocator.h"

#include <cstdint>
#include <cstring>

#include "base/vkx/Own.h"
#include "base/vkx/VulkanChoices.h"

namespace base::vkx {

// The GPU must have finished with the buffer. Calling this twice is harmless, as resetting an
// empty handle does nothing.
void BufferAllocation::release() {
    memory.reset();
    buffer.reset();
    size = 0;
    offset = 0;
}

// Only a pointer to physicalDevice is kept, so that object must stay in place for as long as the
// allocator is used.
MemoryAllocator::MemoryAllocator(vk::Device device, const PhysicalDeviceInfo& physicalDevice)
    : _device(device),
      _physicalDevice(&physicalDevice) {}

std::uint32_t MemoryAllocator::findMemoryType(vk::MemoryPropertyFlags wanted, std::uint32_t typeBits) const {
    return VulkanChoices::findMemoryType(_physicalDevice->memoryProperties, wanted, typeBits);
}

vk::UniqueDeviceMemory MemoryAllocator::allocateHostVisible(const vk::MemoryRequirements& requirements) const {
    // Coherent memory makes CPU writes visible to the device without a flush, which upload()
    // relies on: it only unmaps.
    const auto type =
        findMemoryType(vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                       requirements.memoryTypeBits);
    return own(_device, _device.allocateMemory(vk::MemoryAllocateInfo(requirements.size, type)));
}

vk::UniqueDeviceMemory MemoryAllocator::allocateDeviceLocal(const vk::MemoryRequirements& requirements) const {
    const auto type = findMemoryType(vk::MemoryPropertyFlagBits::eDeviceLocal, requirements.memoryTypeBits);
    return own(_device, _device.allocateMemory(vk::MemoryAllocateInfo(requirements.size, type)));
}

vk::UniqueBuffer MemoryAllocator::createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage) const {
    return own(_device, _device.createBuffer(vk::BufferCreateInfo({}, size, usage, vk::SharingMode::eExclusive)));
}

BufferAllocation MemoryAllocator::createStagingBuffer(vk::DeviceSize size) const {
    BufferAllocation staging;
    staging.buffer = createBuffer(size, vk::BufferUsageFlagBits::eTransferSrc);
    // The requirements can be asked only of an existing buffer, and their size may exceed the one
    // requested.
    staging.memory = allocateHostVisible(_device.getBufferMemoryRequirements(*staging.buffer));
    _device.bindBufferMemory(*staging.buffer, *staging.memory, 0);
    staging.size = size;
    return staging;
}

BufferAllocation MemoryAllocator::createDeviceLocalBuffer(const BufferAllocation& staging, vk::BufferUsageFlags usage,
                                                          vk::CommandBuffer commandBuffer, vk::Queue queue) const {
    BufferAllocation result;
    // The copy below writes into this buffer, so the transfer usage is added to whatever the
    // caller asked for.
    result.buffer = createBuffer(staging.size, usage | vk::BufferUsageFlagBits::eTransferDst);
    result.memory = allocateDeviceLocal(_device.getBufferMemoryRequirements(*result.buffer));
    _device.bindBufferMemory(*result.buffer, *result.memory, 0);
    result.size = staging.size;

    // The command buffer must not be recording or pending, and its pool must allow resetting
    // single buffers for the reset below.
    commandBuffer.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    commandBuffer.copyBuffer(*staging.buffer, *result.buffer, vk::BufferCopy(staging.offset, 0, staging.size));
    commandBuffer.end();

    const auto fence = own(_device, _device.createFence({}));
    queue.submit(vk::SubmitInfo({}, {}, commandBuffer), *fence);
    // The copy is the only GPU work of set-up; waiting here is its synchronisation.
    (void)_device.waitForFences(*fence, VK_FALSE, UINT64_MAX);
    commandBuffer.reset(vk::CommandBufferResetFlagBits::eReleaseResources);
    return result;
}

// size must not be zero, as Vulkan has no empty buffers, and data must hold at least that many
// bytes.
BufferAllocation MemoryAllocator::upload(const void* data, vk::DeviceSize size, vk::BufferUsageFlags usage,
                                         vk::CommandBuffer commandBuffer, vk::Queue queue) const {
    BufferAllocation staging = createStagingBuffer(size);
    void* mapped = _device.mapMemory(*staging.memory, staging.offset, staging.size);
    std::memcpy(mapped, data, static_cast<std::size_t>(size));
    _device.unmapMemory(*staging.memory);
    BufferAllocation result = createDeviceLocalBuffer(staging, usage, commandBuffer, queue);
    // The GPU no longer reads the staging buffer, because createDeviceLocalBuffer() has waited for
    // the copy's fence.
    staging.release();
    return result;
}

} // namespace base::vkx

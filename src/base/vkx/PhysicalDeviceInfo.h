#pragma once

#include <cstdint>

#include <vulkan/vulkan.hpp>

namespace base::vkx {

// The chosen GPU, read once right after the choice.
struct PhysicalDeviceInfo {
    vk::PhysicalDevice handle;
    vk::PhysicalDeviceProperties properties;
    vk::PhysicalDeviceFeatures features;
    vk::PhysicalDeviceMemoryProperties memoryProperties;
};

// The one queue all submission and presentation goes to.
struct DeviceQueue {
    std::uint32_t familyIndex = 0;
    vk::Queue handle;
};

} // namespace base::vkx

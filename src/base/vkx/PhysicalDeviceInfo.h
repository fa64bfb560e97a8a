#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.hpp>

#include "base/vkx/Devices.h"

namespace base::vkx {

// The chosen GPU, read once right after the choice.
struct PhysicalDeviceInfo {
    vk::PhysicalDevice handle;
    vk::PhysicalDeviceProperties properties;
    vk::PhysicalDeviceFeatures features;
    vk::PhysicalDeviceMemoryProperties memoryProperties;
    // Its place in the instance's list, and its UUID and driver where it tells them.
    std::size_t index = 0;
    DeviceDriver driver;
};

// The one queue all submission and presentation goes to.
struct DeviceQueue {
    std::uint32_t familyIndex = 0;
    vk::Queue handle;
};

} // namespace base::vkx
